/*
 * Checks how memory is shared between the owning image and the borrowers, first with room to spare
 * and then on a small heap. Rows are filled with a pattern made from a seed, the row and the byte
 * index, so a row that was lost or mixed up with another shows on reading. The small-heap tests
 * take global memory away to steer Balance into each of its branches. The last test runs random
 * operations against a plain copy of all rows. Internal errors are collected by the fixture and
 * compared at the end of a test or stage.
 */
#include "imagemem/image_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imagemem/imagemem_testing.h"

namespace orv::imagemem {
namespace {

using testing::ImageTest;
using testing::pattern;

constexpr std::uint16_t kA = MakeTag("AA");
constexpr std::uint16_t kB = MakeTag("BB");

// Fills a row so that rowIs with the same seed accepts it. In RGB32 rows the first byte of each
// four is kept at 0. The image must be locked.
void writeRow(CVirtualImage& image, int row, int seed)
{
    std::uint8_t* p = image.RowForWrite(row);
    for (std::uint32_t i = 0; i < image.MemoryRowBytes(); ++i)
        p[i] = image.GetType() == IMAGE_RGB32 && i % 4 == 0 ? 0 : pattern(seed, row, i);
}

bool rowIs(CVirtualImage& image, int row, int seed)
{
    const std::uint8_t* p = image.RowForRead(row);
    for (std::uint32_t i = 0; i < image.MemoryRowBytes(); ++i)
        if (p[i] != (image.GetType() == IMAGE_RGB32 && i % 4 == 0 ? 0 : pattern(seed, row, i)))
            return false;
    return true;
}

TEST_F(ImageTest, OnlyTheNewestImageOwnsMemoryAndTheOthersBorrow)
{
    auto a = newImage(100, 100, IMAGE_GREY8);
    auto b = newImage(100, 300, IMAGE_RGB32);
    auto c = newImage(100, 200, IMAGE_GREY8);
    EXPECT_EQ(a->OwnerTag(), kTagNone);
    EXPECT_EQ(b->OwnerTag(), kTagNone);
    EXPECT_EQ(c->OwnerTag(), kTagOwns);
    EXPECT_EQ(memory.FirstOwner(), c.get());
    // b has both the widest rows and the most of them, so it sets the pool's minimum and maximum
    // although c is the owner.
    EXPECT_EQ(memory.Pool().GetMinimum(), b->BytesForRows(8));
    EXPECT_EQ(memory.Pool().GetSize(), b->BytesForRows(300)) << "plenty of memory: the largest whole image";

    // The owner keeps its rows across locks; a borrower gives them back.
    c->Lock(kA);
    writeRow(*c, 5, 1);
    c->Unlock(kA);
    EXPECT_EQ(c->RowFlags(5) & kRowNotResident, 0);
    a->Lock(kA);
    EXPECT_EQ(memory.Pool().BorrowerTag(), kA);
    writeRow(*a, 5, 2);
    a->Unlock(kA);
    EXPECT_EQ(a->RowFlags(5), kRowNotResident) << "written back and out of memory";
    EXPECT_FALSE(memory.Pool().InUse());

    // The owner and one borrower may be locked together; a second borrower
    // is refused rather than handed the same block.
    a->Lock(kA);
    c->Lock(kA);
    // a holds the pool's block and c uses its own, so this lock is the one that finds nothing to
    // borrow and raises "POOL" 0.
    b->Lock(kB);
    const std::uint8_t* rowA = a->RowForRead(5);
    writeRow(*c, 6, 3);
    writeRow(*b, 0, 4);
    EXPECT_TRUE(rowIs(*a, 5, 2));
    EXPECT_EQ(rowA, a->RowForRead(5)) << "interleaved requests leave each image's row in place";
    b->Unlock(kB);
    c->Unlock(kA);
    a->Unlock(kA);
    EXPECT_EQ(internalErrors, (std::vector<std::string>{"POOL No. 0", "VIMF No. 20", "VIMF No. 12"}))
        << "the refused borrower has no block and no rows";
    internalErrors.clear();

    // Activation moves ownership.
    memory.ReleaseAnyOwner();
    // GiveResident does not release an earlier owner itself, so ReleaseAnyOwner has to come first
    // or two images would own blocks.
    memory.GiveResident(*a);
    EXPECT_EQ(memory.FirstOwner(), a.get());
    EXPECT_EQ(c->OwnerTag(), kTagNone);
    for (auto* image : {a.get(), c.get()}) {
        image->Lock(kA);
        // Row 5 was written with seed 2 in a and seed 1 in c, so each must come back with its own
        // pattern after the change of owner.
        EXPECT_TRUE(rowIs(*image, 5, image == a.get() ? 2 : 1));
        image->Unlock(kA);
    }
    c->Lock(kA);
    EXPECT_TRUE(rowIs(*c, 6, 3));
    c->Unlock(kA);
    memory.TakeResident(*a);
    EXPECT_EQ(memory.FirstOwner(), nullptr);
    EXPECT_TRUE(internalErrors.empty());

    // Destroyed images leave the list.
    b.reset();
    // With b gone the minimum falls back to the 8-row size that a and c share, both being 100 wide
    // and grey.
    EXPECT_EQ(memory.LargestMinimum(), c->BytesForRows(8));
}

// The fifty-first image, index 50, is turned away without an error. Once image 7 leaves, its slot
// is the first empty one and image 50 can take it.
TEST_F(ImageTest, FiftySlotsAndNoMore)
{
    std::vector<std::unique_ptr<CVirtualImage>> images;
    for (int i = 0; i < CImageMemory::kSlots + 1; ++i) {
        images.push_back(std::make_unique<CVirtualImage>(memory));
        memory.RegisterImage(images.back().get());
    }
    EXPECT_TRUE(memory.IsRegistered(images[49].get()));
    EXPECT_FALSE(memory.IsRegistered(images[50].get()));
    memory.UnregisterImage(images[7].get());
    memory.RegisterImage(images[50].get());
    EXPECT_TRUE(memory.IsRegistered(images[50].get()));
}

// A heap small enough for the 102,400-byte reserve and the images' blocks to compete for it.
class SmallHeapTest : public ImageTest {
protected:
    SmallHeapTest() : ImageTest(400'000) {}
};

TEST_F(SmallHeapTest, AvailableMemoryKeepsTheReserveAndNeverGoesNegative)
{
    const std::uint32_t free = win::GetFreeSpace(0);
    // The request is larger than the heap, so the result shows the limit itself: here free memory
    // less the reserve is the smaller of the two bounds.
    EXPECT_EQ(memory.AvailableMemory(1u << 30), free - CImageMemory::kDefaultReserve);
    memory.SetReserve(1000);
    EXPECT_EQ(memory.AvailableMemory(1u << 30), free - 1204) << "the compaction margin";
    // One byte more than is free gives -1 after the signed cast, which must come out as 0 and not
    // as a huge unsigned number.
    memory.SetReserve(free + 1);
    EXPECT_EQ(memory.AvailableMemory(10), 0u);
    memory.SetReserve(CImageMemory::kDefaultReserve);

    // Windows 3.0 believes a trial allocation of reserve and request.
    win::SetWindowsVersion(3, 0);
    EXPECT_EQ(memory.AvailableMemory(1000), 1000u);
    // A request for all free memory cannot fit beside the reserve, so the trial fails and the
    // ordinary calculation answers.
    EXPECT_EQ(memory.AvailableMemory(free), free - CImageMemory::kDefaultReserve);
    win::SetWindowsVersion(3, 10);
    EXPECT_EQ(win::GetFreeSpace(0), free) << "the trial blocks were given back";
}

TEST_F(SmallHeapTest, BalancingTakesMemoryFromTheOwnerWhenTheSystemRunsShort)
{
    auto a = newImage(1000, 200, IMAGE_GREY8);  // wants 200 000 bytes
    auto b = newImage(1000, 100, IMAGE_GREY8);
    EXPECT_EQ(b->OwnerTag(), kTagOwns);
    b->Lock(kA);
    for (int r = 0; r < 100; ++r)
        writeRow(*b, r, 7);
    b->Unlock(kA);
    const int before = b->Capacity();
    EXPECT_EQ(before, 100);

    // Someone else takes memory while the shared block is roomy: the shared
    // block gives way and the owner keeps its block.
    auto eat = [](std::uint32_t leaveFree) {
        const win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE, win::GetFreeSpace(0) - leaveFree);
        EXPECT_NE(h, 0u);
        return h;
    };
    // A spare above 70,000 covers the shortfall of 62,400, so Balance must choose the pool and not
    // the owner.
    ASSERT_GT(memory.Pool().GetSize() - memory.Pool().GetMinimum(), 70'000u);
    const std::uint32_t poolBefore = memory.Pool().GetSize();
    win::HGLOBAL other = eat(40'000);
    memory.Balance();
    EXPECT_LT(memory.Pool().GetSize(), poolBefore);
    EXPECT_EQ(b->Capacity(), before);
    win::GlobalFree(other);

    // Nothing to do while free memory is within 500 bytes of the reserve.
    other = eat(CImageMemory::kDefaultReserve - 400);
    const std::uint32_t poolNow = memory.Pool().GetSize();
    memory.Balance();
    EXPECT_EQ(memory.Pool().GetSize(), poolNow);
    win::GlobalFree(other);

    // With no spare in the shared block the owner is sized again to what is
    // left, and its rows survive.
    memory.Pool().AllocateMinimum();
    other = eat(40'000);
    memory.Balance();
    EXPECT_LT(b->Capacity(), before);
    EXPECT_GE(b->Capacity(), 8);
    EXPECT_EQ(b->OwnerTag(), kTagOwns);
    b->Lock(kA);
    // b now holds fewer than its 100 rows, so reading them all forces some back in from outside
    // its block.
    for (int r = 99; r >= 0; --r)
        EXPECT_TRUE(rowIs(*b, r, 7)) << r;
    b->Unlock(kA);
    win::GlobalFree(other);

    // The force flag takes from the owner even when the shared block could
    // give.
    memory.TakeResident(*b);
    memory.GiveResident(*b);
    ASSERT_EQ(b->Capacity(), before);
    // Gives the pool enough spare to cover the shortfall, so that only the force flag can explain
    // b getting smaller.
    memory.Pool().Refit();
    ASSERT_GT(memory.Pool().GetSize() - memory.Pool().GetMinimum(), 70'000u);
    memory.SetForce(true);
    other = eat(40'000);
    memory.Balance();
    EXPECT_FALSE(memory.GetForce());
    EXPECT_LT(b->Capacity(), before);
    win::GlobalFree(other);

    // Rebalancing with nothing available hands over to Balance.
    const win::HGLOBAL all = win::GlobalAlloc(win::GMEM_MOVEABLE, win::GetFreeSpace(0));
    memory.Pool().Rebalance();
    win::GlobalFree(all);
    // The first test matches a prefix, so "VIMF No. 20" and other numbers beginning with 2 pass as
    // well.
    EXPECT_TRUE(std::all_of(internalErrors.begin(), internalErrors.end(),
                            [](const std::string& e) { return e.rfind("VIMF No. 2", 0) == 0 || e == "POOL No. 1"; }))
        << "only shortfall reports";
}

// Many interleaved row writes and reads over several images under a tiny
// budget, checked against a copy of every row in ordinary memory.
TEST_F(SmallHeapTest, RandomAccessMatchesAModel)
{
    struct Shape {
        int w, h, type;
    };
    const Shape shapes[] = {{300, 90, IMAGE_GREY8}, {150, 120, IMAGE_RGB32}, {1000, 70, IMAGE_GREY8},
                            {40, 200, IMAGE_RGB32}};
    std::vector<std::unique_ptr<CVirtualImage>> images;
    std::vector<std::vector<std::vector<std::uint8_t>>> model;
    for (const Shape& s : shapes) {
        images.push_back(newImage(s.w, s.h, s.type));
        // The model starts as zeros and the loop below writes zeros to the image, so a row read
        // before its first random write already matches.
        model.emplace_back(s.h, std::vector<std::uint8_t>(images.back()->MemoryRowBytes(), 0));
        CVirtualImage& image = *images.back();
        image.Lock(kA);
        for (int r = 0; r < s.h; ++r)
            std::memset(image.RowForWrite(r), 0, image.MemoryRowBytes());
        image.Unlock(kA);
    }

    // A fixed seed repeats the same sequence of operations on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(20261222);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Writes or checks one random row of image i, with even odds. The image must be locked by the
    // caller.
    auto access = [&](int i) {
        CVirtualImage& image = *images[i];
        const int row = pick(image.GetHeight());
        auto& want = model[i][row];
        if (pick(2)) {
            std::uint8_t* p = image.RowForWrite(row);
            for (std::uint32_t k = 0; k < image.MemoryRowBytes(); ++k)
                want[k] = p[k] = image.GetType() == IMAGE_RGB32 && k % 4 == 0 ? 0 : static_cast<std::uint8_t>(rng());
        } else {
            ASSERT_EQ(std::memcmp(image.RowForRead(row), want.data(), want.size()), 0)
                << "image " << i << " row " << row;
        }
    };

    for (int step = 0; step < 1500; ++step) {
        const int i = pick(4);
        CVirtualImage& image = *images[i];
        switch (pick(10)) {
        case 0:  // activate
            if (image.OwnerTag() != kTagOwns) {
                memory.ReleaseAnyOwner();
                memory.GiveResident(image);
            }
            break;
        case 1:  // deactivate
            // For an image that is not the owner this only sizes the pool again.
            memory.TakeResident(image);
            break;
        case 2:  // idle write-back
            image.WriteBackRows(8);
            break;
        case 3: {  // close and open again
            // Noted before Close so that an image which owned its block gets it back after
            // reopening.
            const bool owned = image.OwnerTag() == kTagOwns;
            image.Close();
            ASSERT_EQ(image.Open(2), 0);
            if (owned)
                memory.GiveResident(image);
            break;
        }
        default: {  // a locked run of requests, with a second image when allowed
            CVirtualImage* other = images[pick(4)].get();
            // The pool can serve one borrower at a time, so two images are locked together only if
            // one of them is the owner. Any other pair would raise "POOL" 0 and fail the final
            // check.
            const bool two = other != &image && (other->OwnerTag() == kTagOwns || image.OwnerTag() == kTagOwns);
            image.Lock(kA);
            if (two)
                other->Lock(kB);
            // The model is indexed like images, so the second image's position is needed to find
            // its copy.
            const int j = static_cast<int>(std::find_if(images.begin(), images.end(),
                                                        [&](auto& p) { return p.get() == other; }) -
                                           images.begin());
            for (int k = 0; k < 30; ++k) {
                access(i);
                if (two)
                    access(j);
                // ASSERT_EQ inside access returns only from the lambda, so the test has to look
                // for the failure and stop itself.
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            if (two)
                other->Unlock(kB);
            image.Unlock(kA);
        }
        }
    }
    for (int i = 0; i < 4; ++i) {
        CVirtualImage& image = *images[i];
        // Closing and reopening first means that the final comparison checks what was stored, not
        // rows still held in memory.
        image.Close();
        ASSERT_EQ(image.Open(2), 0);
        image.Lock(kA);
        for (int r = 0; r < image.GetHeight(); ++r)
            ASSERT_EQ(std::memcmp(image.RowForRead(r), model[i][r].data(), model[i][r].size()), 0)
                << "image " << i << " row " << r;
        image.Unlock(kA);
        EXPECT_EQ(image.PagingError(), 0);
    }
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(internalErrors.empty()) << internalErrors.front();
}

}  // namespace
}  // namespace orv::imagemem
