/*
 * Defines the virtual destructors of the sort's interfaces, so an implementation can be deleted
 * through a base pointer, and fills in the cancel exception.
 */
#include "index/QmSortInterfaces.h"

QmSortCriterion::~QmSortCriterion() = default;
QmSortInput::~QmSortInput() = default;
QmSortOutput::~QmSortOutput() = default;
QmSortRunSource::~QmSortRunSource() = default;

QmSortCanceledException::QmSortCanceledException(const char* message, const char* className)
{
    CopyErrorMessage(message);
    SetSourceClass(className);
    SetAlarmLevel(3);
}

QmSortCanceledException::~QmSortCanceledException() = default;
