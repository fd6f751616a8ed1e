#include "records/QmFieldValue.h"

QmFieldValue::~QmFieldValue() = default;
