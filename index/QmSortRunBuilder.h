// The first phase of the external sort: replacement selection. A binary min-heap of a fixed
// number of elements (the nodes) is filled from the input; the smallest is written and replaced
// by the next input element, which joins the current run unless it is smaller than the element
// just written, in which case it is held back for the next run. Runs are thus about twice the heap
// on random input and one run on ordered input.
//
// Memory is fixed when the input is attached: one block of (nodes + 1) elements, the last slot
// being the spare that holds the element being written, and an array of nodes pointers into it;
// only pointers move between heap slots. The builder owns the block; the input and the criterion
// are the caller's.
#pragma once

#include "foundation/QmVector.h"
#include "index/QmSortInterfaces.h"

class QmSortRunBuilder : public QmSortRunSource {
public:
    // At least 4 nodes; an element length above 0. Total memory must fit the library's blocks.
    QmSortRunBuilder(QmULong nodes, QmLong elementLength);
    ~QmSortRunBuilder() override;
    QmSortRunBuilder(const QmSortRunBuilder&) = delete;
    QmSortRunBuilder& operator=(const QmSortRunBuilder&) = delete;

    // Attaches the input (making the block anew when its element length differs) and fills the
    // heap from it.
    void SetDataSource(QmSortInput& input, const QmSortCriterion& criterion);

    bool GetHasRecords() const override { return m_count != 0; }
    QmLong OutputSingleRun(QmSortOutput& output, QmProgressInterface& progress,
                           QmLong& counter) override;

private:
    void Allocate(QmLong elementLength);
    void FillHeapA();
    void SiftDown(QmULong slot, QmULong active);
    void SiftUp(QmULong slot);
    void Step(QmProgressInterface& progress, QmLong& counter);

    QmSortInput* m_pInput = nullptr;
    const QmSortCriterion* m_pCriterion = nullptr;
    char* m_pBlock = nullptr;
    QmLong m_elementLength = 0;
    QmULong m_heapSize;
    char* m_pSpare = nullptr;
    QmULong m_count = 0;  // elements in the heap, active and held back
    QmVector<char*> m_heap;
};
