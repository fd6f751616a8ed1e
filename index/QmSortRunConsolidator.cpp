/*
 * Merges the sorted runs of several inputs through a min-heap. The caller adds every input, calls
 * LoadHeap once to read the first elements, then calls OutputSingleRun for as long as
 * GetHasRecords is true. During a run the heap has two parts: slots below the local count active
 * take part in the run, and the slots from there up to m_inputCount hold elements that wait for
 * the next one. An element and its input must change slots together, so heap moves go through
 * SwapSlots.
 */
#include "index/QmSortRunConsolidator.h"

#include <utility>

#include "foundation/QmMemory.h"
#include "foundation/QmProgressInterface.h"

namespace {

const char kClass[] = "QmSortRunConsolidator";
// What one block of the library's allocation routine can hold.
const QmUInt64 kLargestBlock = 2147483647u;

}  // namespace

QmSortRunConsolidator::QmSortRunConsolidator(const QmSortCriterion& criterion, QmULong maxInputs,
                                             QmLong elementLength)
    : m_pCriterion(&criterion), m_elementLength(elementLength), m_maxInputs(maxInputs)
{
    // The block is allocated after both vectors, because a constructor that throws does not run
    // the destructor. Ten inputs of 100 bytes need 11 * 100 = 1100 bytes, and the spare starts at
    // byte 1000.
    QM_TRY
    {
        if (maxInputs < 2)
            GenerateException("Need at least two files to consolidate", kClass);
        if (elementLength <= 0)
            GenerateException("Record length must be nonzero", kClass);
        // In 64 bits: inputs and length are each 32 bits wide.
        QmUInt64 blockBytes =
            (static_cast<QmUInt64>(maxInputs) + 1) * static_cast<QmUInt64>(elementLength);
        QmUInt64 pointerBytes = static_cast<QmUInt64>(maxInputs) * 2 * sizeof(char*);
        if (blockBytes > kLargestBlock || pointerBytes > kLargestBlock)
            GenerateException("Cannot hold %u inputs of %d bytes in memory", kClass,
                              static_cast<unsigned>(maxInputs), static_cast<int>(elementLength));
        m_inputs.assign(maxInputs, nullptr);
        m_elements.assign(maxInputs, nullptr);
        m_pBlock = AllocateMemory(static_cast<QmLong>(blockBytes));
        for (QmULong i = 0; i < maxInputs; ++i)
            m_elements.data()[i] = m_pBlock + static_cast<QmUInt64>(i) * elementLength;
        m_pSpare = m_pBlock + static_cast<QmUInt64>(maxInputs) * elementLength;
    }
    QM_CATCH("QmSortRunConsolidator()", kClass)
}

QmSortRunConsolidator::~QmSortRunConsolidator()
{
    FreeMemory(m_pBlock);
}

void QmSortRunConsolidator::AddInput(QmSortInput& input)
{
    // Only the pointer is kept, so the input must outlive the merge. The new slot has no element
    // until LoadHeap reads one.
    QM_TRY
    {
        QmLong length = input.GetRecordLength();
        if (length != m_elementLength)
            GenerateException("Input has a record length of \"%d\", but QmSortRunConsolidator is "
                              "set for a record length of \"%d\"",
                              kClass, static_cast<int>(length), static_cast<int>(m_elementLength));
        if (m_inputCount >= m_maxInputs)
            GenerateException("Consolidator only set up to handle at most %d inputs", kClass,
                              static_cast<int>(m_maxInputs));
        m_inputs.data()[m_inputCount] = &input;
        ++m_inputCount;
    }
    QM_CATCH("AddInput()", kClass)
}

void QmSortRunConsolidator::SwapSlots(QmULong a, QmULong b)
{
    std::swap(m_inputs.data()[a], m_inputs.data()[b]);
    std::swap(m_elements.data()[a], m_elements.data()[b]);
}

void QmSortRunConsolidator::SiftDown(QmULong slot, QmULong active)
{
    QM_TRY
    {
        char** elements = m_elements.data();
        for (;;) {
            // Computed in 64 bits, since twice a 32-bit slot number can overflow.
            QmUInt64 child = 2 * static_cast<QmUInt64>(slot) + 1;
            if (child >= active)
                return;
            // The smaller child has to rise, or it would end up below a larger one.
            if (child + 1 < active && m_pCriterion->IsLess(elements[child + 1], elements[child]))
                ++child;
            if (!m_pCriterion->IsLess(elements[child], elements[slot]))
                return;
            SwapSlots(slot, static_cast<QmULong>(child));
            slot = static_cast<QmULong>(child);
        }
    }
    QM_CATCH("SiftDown()", kClass)
}

// Needs the slots before this one to be in heap order already, which is why both callers go
// through the slots in ascending order.
void QmSortRunConsolidator::SiftUp(QmULong slot)
{
    QM_TRY
    {
        char** elements = m_elements.data();
        while (slot > 0) {
            QmULong parent = (slot - 1) / 2;
            if (!m_pCriterion->IsLess(elements[slot], elements[parent]))
                return;
            SwapSlots(slot, parent);
            slot = parent;
        }
    }
    QM_CATCH("SiftUp()", kClass)
}

// Slots before the current one are loaded and in heap order, later ones are still unread. A second
// call would overwrite the elements already read and lose them.
void QmSortRunConsolidator::LoadHeap()
{
    QM_TRY
    {
        QmULong slot = 0;
        while (slot < m_inputCount) {
            if (m_inputs.data()[slot]->GetIsAtEnd()) {
                // The last slot comes here and is examined next.
                --m_inputCount;
                SwapSlots(slot, m_inputCount);
                continue;
            }
            m_inputs.data()[slot]->GetNextRecord(m_elements.data()[slot]);
            SiftUp(slot);
            ++slot;
        }
    }
    QM_CATCH("LoadHeap()", kClass)
}

// Refills the root after its element was written. m_pSpare must hold that element: after a 7, a
// following 7 or 9 from the same input stays in the run, while a 3 is held back.
void QmSortRunConsolidator::LoadNextRecordForRoot(QmULong& active)
{
    QM_TRY
    {
        QmSortInput* input = m_inputs.data()[0];
        if (input->GetIsAtEnd()) {
            // The input is used up: out of the heap and out of the inputs.
            SwapSlots(0, active - 1);
            // The second swap keeps both parts of the heap without gaps. With five inputs and
            // active at 3, the ended input goes from slot 0 to 2 and then to 4, and the waiting
            // element from slot 4 lands in slot 2, just outside the active part.
            SwapSlots(active - 1, m_inputCount - 1);
            --m_inputCount;
            --active;
        } else {
            input->GetNextRecord(m_elements.data()[0]);
            // Smaller than the element it follows: the input's run has ended.
            if (m_pCriterion->IsLess(m_elements.data()[0], m_pSpare)) {
                SwapSlots(0, active - 1);
                --active;
            }
        }
        SiftDown(0, active);
    }
    QM_CATCH("LoadNextRecordForRoot()", nullptr)
}

QmLong QmSortRunConsolidator::OutputSingleRun(QmSortOutput& output, QmProgressInterface& progress,
                                              QmLong& counter)
{
    // When active reaches 0, the slots left hold the first elements of the next run in no
    // particular order, so the closing loop rebuilds the heap. A result of 0 means that no input
    // has elements left.
    QM_TRY
    {
        QmULong active = m_inputCount;
        while (active > 0) {
            ++counter;
            if (counter % 1000 == 0) {
                progress.SetPosition(counter);
                if (!progress.GetContinue())
                    throw QmSortCanceledException("Merge phase of sort halted by user", kClass);
            }
            output.PutNextRecord(m_elementLength, m_elements.data()[0]);
            // The written element becomes the comparison value for its successor, and the old
            // spare buffer takes the next element.
            std::swap(m_elements.data()[0], m_pSpare);
            LoadNextRecordForRoot(active);
        }
        for (QmULong i = 1; i < m_inputCount; ++i)
            SiftUp(i);
        return static_cast<QmLong>(m_inputCount);
    }
    QM_CATCH("OutputSingleRun()", kClass)
}
