/*
 * Produces sorted runs by replacement selection, so a run can grow longer than the number of
 * elements held in memory. SetDataSource comes first and fills the heap; each OutputSingleRun then
 * writes one run while reading replacements, and leaves the elements held back as the heap of the
 * next. The heap is an array of pointers into one block, and sifting swaps pointers, never element
 * bytes. One extra slot, m_pSpare, holds the element last written, against which each new one is
 * judged.
 */
#include "index/QmSortRunBuilder.h"

#include <utility>

#include "foundation/QmMemory.h"
#include "foundation/QmProgressInterface.h"

namespace {

const char kClass[] = "QmSortRunBuilder";
const QmULong kLeastNodes = 4;
// What one block of the library's allocation routine can hold.
const QmUInt64 kLargestBlock = 2147483647u;

}  // namespace

QmSortRunBuilder::QmSortRunBuilder(QmULong nodes, QmLong elementLength) : m_heapSize(nodes)
{
    QM_TRY
    {
        if (nodes < kLeastNodes)
            GenerateException("Asked for a heap size of %d, but must have at least %d elements in "
                              "the heap",
                              kClass, static_cast<int>(nodes), static_cast<int>(kLeastNodes));
        Allocate(elementLength);
    }
    QM_CATCH("QmSortRunBuilder()", kClass)
}

QmSortRunBuilder::~QmSortRunBuilder()
{
    FreeMemory(m_pBlock);
}

// Every check comes before the old block is freed, so a refused length leaves the builder as it
// was. The extra element is the spare slot: 1000 nodes of 200 bytes take 1001 * 200 = 200200
// bytes. m_elementLength stays 0 until the end, so after a failed allocation SetDataSource
// allocates again.
void QmSortRunBuilder::Allocate(QmLong elementLength)
{
    QM_TRY
    {
        if (elementLength <= 0)
            GenerateException("Record length must be nonzero", kClass);
        // In 64 bits: nodes and length are each 32 bits wide.
        QmUInt64 blockBytes =
            (static_cast<QmUInt64>(m_heapSize) + 1) * static_cast<QmUInt64>(elementLength);
        QmUInt64 pointerBytes = static_cast<QmUInt64>(m_heapSize) * sizeof(char*);
        if (blockBytes > kLargestBlock || pointerBytes > kLargestBlock)
            GenerateException("Cannot hold %u nodes of %d bytes in memory", kClass,
                              static_cast<unsigned>(m_heapSize), static_cast<int>(elementLength));
        FreeMemory(m_pBlock);
        m_pBlock = nullptr;
        m_pSpare = nullptr;
        m_count = 0;
        m_elementLength = 0;
        m_heap.assign(m_heapSize, nullptr);
        m_pBlock = AllocateMemory(static_cast<QmLong>(blockBytes));
        for (QmULong i = 0; i < m_heapSize; ++i)
            m_heap.data()[i] = m_pBlock + static_cast<QmUInt64>(i) * elementLength;
        m_pSpare = m_pBlock + static_cast<QmUInt64>(m_heapSize) * elementLength;
        m_elementLength = elementLength;
    }
    QM_CATCH("Allocate()", kClass)
}

// Input and criterion are kept by address and must outlive the runs drawn from them. Elements
// still held from an earlier source are dropped.
void QmSortRunBuilder::SetDataSource(QmSortInput& input, const QmSortCriterion& criterion)
{
    QM_TRY
    {
        QmLong length = input.GetRecordLength();
        if (length != m_elementLength)
            Allocate(length);
        m_pInput = &input;
        m_pCriterion = &criterion;
        m_count = 0;
        FillHeapA();
    }
    QM_CATCH("SetDataSource()", kClass)
}

// Slots 0 to m_count - 1 are a heap after every pass. An input shorter than the heap leaves the
// remaining slots unused, and an empty one leaves m_count at 0.
void QmSortRunBuilder::FillHeapA()
{
    QM_TRY
    {
        while (m_count < m_heapSize && !m_pInput->GetIsAtEnd()) {
            m_pInput->GetNextRecord(m_heap.data()[m_count]);
            ++m_count;
            SiftUp(m_count - 1);
        }
    }
    QM_CATCH("FillHeapA()", kClass)
}

// Only slots below active take part, so held-back elements are never compared or moved. With keys
// 9, 2, 4, 3 and active 4, 2 and then 3 move up, 9 lands in slot 3 and stays there, giving 2, 3,
// 4, 9.
void QmSortRunBuilder::SiftDown(QmULong slot, QmULong active)
{
    QM_TRY
    {
        // Bottom-up: the smaller child moves up all the way to a leaf (one comparison a level),
        // then the element climbs back while its parent is greater. A new element mostly belongs
        // deep in the heap, so this takes about half the comparisons of stopping on the way down.
        char** heap = m_heap.data();
        char* element = heap[slot];
        QmULong top = slot;
        for (;;) {
            QmUInt64 child = 2 * static_cast<QmUInt64>(slot) + 1;
            if (child >= active)
                break;
            if (child + 1 < active && m_pCriterion->IsLess(heap[child + 1], heap[child]))
                ++child;
            heap[slot] = heap[child];
            slot = static_cast<QmULong>(child);
        }
        while (slot > top) {
            QmULong parent = (slot - 1) / 2;
            if (!m_pCriterion->IsLess(element, heap[parent]))
                break;
            heap[slot] = heap[parent];
            slot = parent;
        }
        heap[slot] = element;
    }
    QM_CATCH("SiftDown()", kClass)
}

// Expects the slots before this one to form a heap already, and stops at the first parent that is
// not greater.
void QmSortRunBuilder::SiftUp(QmULong slot)
{
    QM_TRY
    {
        char** heap = m_heap.data();
        while (slot > 0) {
            QmULong parent = (slot - 1) / 2;
            if (!m_pCriterion->IsLess(heap[slot], heap[parent]))
                return;
            std::swap(heap[slot], heap[parent]);
            slot = parent;
        }
    }
    QM_CATCH("SiftUp()", kClass)
}

// Runs before the element is put, so a cancel at count 1000 leaves that element unwritten. The
// counter belongs to the caller and carries on from run to run.
void QmSortRunBuilder::Step(QmProgressInterface& progress, QmLong& counter)
{
    QM_TRY
    {
        ++counter;
        if (counter % 1000 != 0)
            return;
        progress.SetPosition(counter);
        if (!progress.GetContinue())
            throw QmSortCanceledException("Build phase of sort halted by user", kClass);
    }
    QM_CATCH("Step()", kClass)
}

QmLong QmSortRunBuilder::OutputSingleRun(QmSortOutput& output, QmProgressInterface& progress,
                                         QmLong& counter)
{
    QM_TRY
    {
        if (m_count < 1 || m_pInput == nullptr)
            GenerateException("Cannot output a run with no data", kClass);
        char** heap = m_heap.data();
        // Slots below active form the heap of this run; those from active to m_count are held
        // back for the next one.
        QmULong active = m_count;
        while (active > 0 && !m_pInput->GetIsAtEnd()) {
            Step(progress, counter);
            // The least element goes to the spare slot and its old buffer becomes the root, free
            // to receive the next element without copying.
            std::swap(heap[0], m_pSpare);
            output.PutNextRecord(m_elementLength, m_pSpare);
            m_pInput->GetNextRecord(heap[0]);
            // An element less than the one just written would break the ascending order, so it
            // waits for the next run. After writing 5, a 3 is held back, while a 5 or a 7 still
            // joins this run.
            if (m_pCriterion->IsLess(heap[0], m_pSpare)) {
                std::swap(heap[0], heap[active - 1]);
                --active;
            }
            SiftDown(0, active);
        }
        // The input has ended: drain this run, moving the held-back elements down behind it.
        while (active > 0) {
            Step(progress, counter);
            std::swap(heap[0], m_pSpare);
            output.PutNextRecord(m_elementLength, m_pSpare);
            std::swap(heap[0], heap[active - 1]);
            // The freed buffer trades places with the last held-back element, which keeps that
            // group contiguous. With active 3 and m_count 5, slot 4's element moves to slot 2,
            // leaving slots 2 and 3 held back.
            std::swap(heap[active - 1], heap[m_count - 1]);
            --m_count;
            --active;
            SiftDown(0, active);
        }
        for (QmULong i = 1; i < m_count; ++i)
            SiftUp(i);
        return static_cast<QmLong>(m_count);
    }
    QM_CATCH("OutputSingleRun()", kClass)
}
