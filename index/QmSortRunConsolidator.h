// The merge phase of the external sort: merges one run from each of up to k inputs into one
// ascending run. A run in an input ends where its next element is smaller than the one before
// (nothing else separates runs), so each slot of the min-heap carries an input and its current
// element, and an input whose run has ended leaves the active part of the heap until the next
// run. Memory is one block of (inputs + 1) elements, the last slot being the spare that holds the
// element just written; only pointers move between slots. The consolidator owns the block; the
// inputs and the criterion are the caller's.
#pragma once

#include "foundation/QmVector.h"
#include "index/QmSortInterfaces.h"

class QmSortRunConsolidator : public QmSortRunSource {
public:
    // At least 2 inputs; an element length above 0.
    QmSortRunConsolidator(const QmSortCriterion& criterion, QmULong maxInputs,
                          QmLong elementLength);
    ~QmSortRunConsolidator() override;
    QmSortRunConsolidator(const QmSortRunConsolidator&) = delete;
    QmSortRunConsolidator& operator=(const QmSortRunConsolidator&) = delete;

    // Takes the next free slot; the input's element length must be the consolidator's.
    void AddInput(QmSortInput& input);
    // Reads the first element of every input that has one; empty inputs are dropped.
    void LoadHeap();

    bool GetHasRecords() const override { return m_inputCount != 0; }
    QmLong OutputSingleRun(QmSortOutput& output, QmProgressInterface& progress,
                           QmLong& counter) override;

private:
    void LoadNextRecordForRoot(QmULong& active);
    void SwapSlots(QmULong a, QmULong b);
    void SiftDown(QmULong slot, QmULong active);
    void SiftUp(QmULong slot);

    const QmSortCriterion* m_pCriterion;
    QmVector<QmSortInput*> m_inputs;
    char* m_pBlock = nullptr;
    char* m_pSpare = nullptr;
    QmVector<char*> m_elements;
    QmLong m_elementLength;
    QmULong m_maxInputs;
    QmULong m_inputCount = 0;  // inputs that still hold elements
};
