// The card layer against the simulated card, on the virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "card/card.h"
#include "clock/clock.h"
#include "ports/ports.h"
#include "sim/cameras.h"
#include "sim/machine.h"

namespace orv::card {
namespace {

// Wires one simulated machine and one Card to the same base port on a virtual clock. The defaults
// give a PAL TK-900 at 0x300 driven with the Windows parameters; a test passes only what it
// varies. Nothing is sent until the test calls init().
struct Rig {
    explicit Rig(uint16_t base = 0x300, CardParams params = CardParams::win(),
                 std::optional<sim::Model> model = sim::Model::TK900, sim::Standard standard = sim::Standard::Pal,
                 bool present = true)
        : bus(clock), machine(bus, clock, setup(base, model, standard, present)), card(bus, clock, base, params)
    {
    }
    static sim::MachineSetup setup(uint16_t base, std::optional<sim::Model> model, sim::Standard s, bool present)
    {
        sim::MachineSetup m;
        m.base = base;
        m.model = model;
        m.standard = s;
        m.cardPresent = present;
        return m;
    }
    // Returns the bytes the simulated card has received since the last call and empties its log.
    // Tests call it once after init() and drop the result, so that later comparisons hold only the
    // traffic of the call being checked.
    std::vector<uint8_t> sent()
    {
        auto v = machine.card().received();
        machine.card().clearReceived();
        return v;
    }
    // The declaration order matters: the bus takes the clock, the machine takes both, and the card
    // takes the bus and the clock. Members are built in this order whatever the initialiser list
    // says.
    clock::VirtualClock clock;
    ports::SimBus bus;
    sim::SimulatedMachine machine;
    Card card;
};

using Bytes = std::vector<uint8_t>;

TEST(CardStartUp, BringsUpTheCardAtEveryBase)
{
    for (const Program program : {Program::Win, Program::Dos}) {
        for (int i = 0; i < 8; ++i) {
            const uint16_t base = baseFromIndex(i);
            Rig rig(base, program == Program::Win ? CardParams::win() : CardParams::dos());
            ASSERT_EQ(rig.card.init(), 0) << "base " << std::hex << base;
            EXPECT_TRUE(rig.card.linkUp());
            EXPECT_FALSE(rig.card.timeoutSeen());
            const auto& c = rig.machine.card();
            EXPECT_EQ(c.reg(13) & 0x80, 0x80);
            EXPECT_EQ(c.reg(7) & 0x24, 0x04);  // bit 2 set, PAL: bit 5 clear
            EXPECT_EQ(c.reg(6), 94);
            EXPECT_EQ(c.reg(3), 10);
            EXPECT_EQ(c.reg(8), program == Program::Win ? 159 : 144);
            // The mask picks bits 5 and 0 of the control byte: after start-up bit 5 must be set
            // and bit 0 clear.
            EXPECT_EQ(rig.card.control() & 0x21, 0x20);
            if (program == Program::Dos) {
                EXPECT_EQ(rig.card.versionMajor(), 2);
                EXPECT_EQ(rig.card.versionMinor(), 1);
            }
            rig.card.close();
            EXPECT_EQ(rig.machine.card().reg(13) & 0x80, 0);
            // close() leaves the link marked as failed with the DOS parameters but not with the
            // Windows ones, so this flag alone does not prove an error.
            EXPECT_EQ(rig.card.linkFailed(), program == Program::Dos);
        }
    }
    // Rig gives the machine and the card the same base, so the loop would pass with a wrong
    // address table. This line ties one index to a real address.
    EXPECT_EQ(baseFromIndex(7), 0x360);
}

TEST(CardStartUp, NtscCardSetsItsRegistersAndGeometry)
{
    Rig rig(0x220, CardParams::win(), sim::Model::TK900, sim::Standard::Ntsc);
    ASSERT_EQ(rig.card.init(), 0);
    EXPECT_FALSE(rig.card.isPal());
    EXPECT_EQ(rig.machine.card().reg(6), 246);
    EXPECT_EQ(rig.machine.card().reg(7) & 0x20, 0x20);
    EXPECT_EQ(rig.card.geometry().code, 0x81);
    EXPECT_EQ(rig.card.previewSizes(), (std::array{19, 9, 4}));
    rig.card.setVideoStandard(129);
    EXPECT_EQ(rig.card.lineWords(1), 316);
    // 316 words at full width divided by 8 is 39.5, and the expected count is rounded down to 39.
    EXPECT_EQ(rig.card.lineWords(8), 39);
}

TEST(CardStartUp, AbsentCardFailsWithinAboutFiveSeconds)
{
    for (const Program program : {Program::Win, Program::Dos}) {
        Rig rig(0x280, program == Program::Win ? CardParams::win() : CardParams::dos(), sim::Model::TK900,
                sim::Standard::Pal, false);
        const uint64_t start = rig.clock.peekMicros();
        EXPECT_EQ(rig.card.init(), 1);
        const uint64_t took = rig.clock.peekMicros() - start;
        EXPECT_TRUE(rig.card.linkFailed());
        EXPECT_FALSE(rig.card.linkUp());
        // Windows: the 5000 ms byte deadline; DOS: 110 ticks, about 6 s.
        EXPECT_GE(took, program == Program::Win ? 5'000'000u : 6'000'000u);
        EXPECT_LT(took, program == Program::Win ? 6'000'000u : 7'500'000u);
        // Every later link operation is skipped.
        const uint64_t before = rig.clock.peekMicros();
        // A read on a failed link returns 0. The bound of 1 ms shows that it does not wait out the
        // byte deadline a second time.
        EXPECT_EQ(rig.card.regRead(3), 0);
        EXPECT_LT(rig.clock.peekMicros() - before, 1000u);
    }
}

TEST(CardStartUp, CloseClearsTheEnableBitAndSendsIdle)
{
    Rig rig;
    ASSERT_EQ(rig.card.init(), 0);
    rig.sent();
    rig.card.close();
    EXPECT_EQ(rig.machine.card().reg(13) & 0x80, 0);
    // The register number is the low half of the command byte: 0x50 + 13 gives 0x5D for the read
    // and 0x40 + 13 gives 0x4D for the write. The two zeros at the end are different things, the
    // new register value and then the idle byte.
    const Bytes expect{0x5D, 0x4D, 0x00, 0x00};  // read 13, write 13, value, idle
    EXPECT_EQ(rig.sent(), expect);
    EXPECT_EQ(rig.card.control(), 0);
}

TEST(CardRegisters, StartLineFormsAndPassIntervalCache)
{
    Rig rig;
    ASSERT_EQ(rig.card.init(), 0);
    rig.sent();
    struct Case {
        int line;
        Bytes bytes;
    };
    // Lines up to 255 go out as 0x64 and one byte. 256 is 0x0100, so it needs two register writes:
    // low byte 0x00 to register 4, then high byte 0x01 to register 5.
    for (const Case& c : {Case{255, {0x64, 0xFF}}, Case{256, {0x44, 0x00, 0x45, 0x01}}, Case{34, {0x64, 34}}}) {
        EXPECT_EQ(rig.card.setStartLine(c.line), kOk);
        EXPECT_EQ(rig.sent(), c.bytes) << c.line;
        EXPECT_EQ(rig.machine.card().startLine(), c.line);
    }
    rig.card.setPassInterval(18);
    EXPECT_EQ(rig.sent(), (Bytes{0x43, 18}));
    // A start line is put in the cache first, so that the -1 checked below can only come from the
    // second setPassInterval() call.
    rig.card.setStartLine(40);
    rig.sent();
    rig.card.setPassInterval(18);  // cached: nothing sent, start line forgotten
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.card.cachedStartLine(), -1);
}

TEST(CardSource, HighParameterGoesOutAsFEhFirst)
{
    Rig rig;
    ASSERT_EQ(rig.card.init(), 0);
    rig.sent();
    // 255 is a film-adaptor key the TK-900 takes.
    rig.card.sourceCommand(1, 255);
    EXPECT_FALSE(rig.card.sourceError());
    // Each try is 0xC0 plus the command, then the parameter, then 0x59, a read of register 9. The
    // first triple probes with 0xFE, and the real 0xFF follows only once the probe has been
    // accepted.
    EXPECT_EQ(rig.sent(), (Bytes{0xC1, 0xFE, 0x59, 0xC1, 0xFF, 0x59}));
    EXPECT_EQ(rig.machine.source()->lastKey(), 255);
    // A refused probe never sends the real parameter; register 9 is cleared.
    rig.card.sourceCommand(1, 200);
    EXPECT_TRUE(rig.card.sourceError());
    EXPECT_EQ(rig.sent(), (Bytes{0xC1, 0xFE, 0x59, 0x49, 0x00}));
    EXPECT_EQ(rig.machine.card().reg(9), 0);
}

TEST(CardSource, KeysForTrackNumbers)
{
    Rig rig;
    ASSERT_EQ(rig.card.init(), 0);
    struct Case {
        int n;
        Bytes keys;
    };
    // Numbers are keyed as two digits, with key 10 for the digit zero and key 11 to finish: 30
    // gives 3, 10, 11 and 7 gives 10, 7, 11.
    for (const Case& c : {Case{30, {3, 10, 11}}, Case{7, {10, 7, 11}}, Case{50, {5, 10, 11}}}) {
        rig.sent();
        EXPECT_EQ(rig.card.sourceKeyNumber(c.n), kOk);
        Bytes keys;
        const Bytes b = rig.sent();
        // Keeps the byte after each 0xC1 and so drops the status reads in between. The bound i + 1
        // stops a trailing 0xC1 from reading past the end, and also covers an empty log.
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 0xC1)
                keys.push_back(b[i + 1]);
        EXPECT_EQ(keys, c.keys) << c.n;
        rig.clock.advanceMicros(1'000'000);
    }
    // The cast gives null if the simulated source is not a DiskPlayer, hence the assertion before
    // its use. Only the last number keyed, 50, is left to check.
    auto* cam = dynamic_cast<sim::DiskPlayer*>(rig.machine.source());
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->track(), 50);
}

TEST(CardSource, RetryLimitsOfBothPrograms)
{
    struct Case {
        CardParams params;
        uint32_t limitMs;
        uint64_t minUs, maxUs;
    };
    // The time bounds are in microseconds and the limit in milliseconds. The DOS case passes a
    // limit of 0 and must still retry for 3 to 4.2 seconds, so its limit does not come from this
    // argument.
    for (const Case& c : {Case{CardParams::win(), 500, 500'000, 600'000},
                          Case{CardParams::win(), 4000, 4'000'000, 4'100'000},
                          Case{CardParams::dos(DosModel::TK900), 0, 3'000'000, 4'200'000}}) {
        Rig rig(0x300, c.params);
        ASSERT_EQ(rig.card.init(), 0);
        const uint64_t start = rig.clock.peekMicros();
        // Command 0 is the PV-700's; the TK-900 refuses it every time.
        EXPECT_EQ(rig.card.sourceCommandRetry(0, 5, c.limitMs), kNotAccepted);
        const uint64_t took = rig.clock.peekMicros() - start;
        EXPECT_GE(took, c.minUs);
        EXPECT_LT(took, c.maxUs);
        // A query straight after the refused command shows that the source still answers. The
        // value is the character '0', not the number 0.
        const QueryResult q = rig.card.sourceQueryRetry(3, c.limitMs);  // record mode: field
        EXPECT_EQ(q.result, kOk);
        EXPECT_EQ(q.value, '0');
    }
}

TEST(CardSource, QueriesAnswerThroughThePreparation)
{
    Rig rig;
    ASSERT_EQ(rig.card.init(), 0);
    rig.sent();
    EXPECT_EQ(rig.card.sourceQuery(16), 'J');
    EXPECT_FALSE(rig.card.sourceError());
    // The first triple is the preparation: command 15 with parameter 150 and a read of register 9.
    // Only then does the query byte 0xF0 go out, followed by its own read of register 9.
    EXPECT_EQ(rig.sent(), (Bytes{0xCF, 150, 0x59, 0xF0, 0x59}));
    EXPECT_EQ(rig.card.sourceQuery(30), 0);  // not a TK-900 query
    EXPECT_TRUE(rig.card.sourceError());
    EXPECT_EQ(rig.card.sourceQuery(19), 1);
    EXPECT_EQ(rig.card.firmwareVersion(), 0x21);
}

TEST(CardSource, DosKeyTransportPerModel)
{
    struct Case {
        DosModel model;
        sim::Model sim;
        Bytes bytes;
    };
    // With the PV700 and Orv100 models a key is a write to register 2 followed by 0x20. With TK900
    // it is source command 1 with the key as parameter and a status read.
    for (const Case& c : {Case{DosModel::PV700, sim::Model::PV700, {0x42, 24, 0x20}},
                          Case{DosModel::Orv100, sim::Model::Orv100, {0x42, 24, 0x20}},
                          Case{DosModel::TK900, sim::Model::TK900, {0xC1, 24, 0x59}}}) {
        Rig rig(0x300, CardParams::dos(c.model), c.sim);
        ASSERT_EQ(rig.card.init(), 0);
        rig.clock.advanceMicros(3'000'000);
        rig.sent();
        EXPECT_EQ(rig.card.sourceKey(24), kOk);
        EXPECT_EQ(rig.sent(), c.bytes);
    }
}

TEST(CardLink, TimeoutAfterStartUpResynchronises)
{
    Rig rig;
    ASSERT_EQ(rig.card.init(), 0);
    // Losing a single acknowledge costs one read: it returns 0 after the 5 second deadline and the
    // link is resynchronised. Unlike a timeout during start-up, this must not mark the link as
    // failed, so the next read gets the real value.
    rig.machine.dropAcknowledges(1);
    const uint64_t start = rig.clock.peekMicros();
    EXPECT_EQ(rig.card.regRead(3), 0);
    EXPECT_GE(rig.clock.peekMicros() - start, 5'000'000u);
    EXPECT_TRUE(rig.card.timeoutSeen());
    EXPECT_FALSE(rig.card.linkFailed());
    EXPECT_TRUE(rig.card.linkUp());
    const Bytes b = rig.sent();
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.back(), 0x70);  // the resynchronisation byte
    EXPECT_EQ(rig.card.regRead(3), 10);
}

TEST(CardVideoStandard, KindsLoadTheirRecordsOrNothing)
{
    Rig rig;
    ASSERT_EQ(rig.card.init(), 0);
    rig.sent();
    rig.card.setVideoStandard(0);
    EXPECT_EQ(rig.sent(), (Bytes{0x40, 202, 0x41, 177, 0x4B, 4, 0x4C, 0, 0x48, 144}));
    EXPECT_EQ(rig.card.geometry().code, 0xE4);
    EXPECT_EQ(rig.card.lineWindow(), 45);
    // The pair and the window are changed first so that the checks below can see kind 128 put back
    // 235/76 and 45. The empty log also covers these two setters, which send nothing.
    rig.card.setColourPair({200, 70});
    rig.card.setLineWindow(3);
    rig.card.setVideoStandard(128);  // loads nothing, writes nothing
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.card.geometry().code, 0xE4);
    EXPECT_EQ(rig.card.colourPair(), (RefPair{235, 76}));
    EXPECT_EQ(rig.card.lineWindow(), 45);
    EXPECT_EQ(rig.card.lineWords(1), 380);
    EXPECT_EQ(rig.card.lineWords(2), 190);
    EXPECT_EQ(rig.card.lineWords(4), 95);
    EXPECT_EQ(rig.card.lineWords(8), 47);
    rig.card.setVideoStandard(2);
    // Compared with kind 0, this sequence has no write to register 11 (0x4B) and ends with 159 in
    // register 8.
    EXPECT_EQ(rig.sent(), (Bytes{0x40, 202, 0x41, 177, 0x4C, 0, 0x48, 159}));
    EXPECT_EQ(rig.card.geometry().code, 0x80);

    rig.card.setVideoStandardForModel(DosModel::PV700);
    // Register 8 is written twice here, 158 and then 159; the comparison fixes the order as well
    // as the final value.
    EXPECT_EQ(rig.sent(), (Bytes{0x40, 134, 0x41, 127, 0x4C, 2, 0x4B, 0, 0x48, 158, 0x48, 159}));
}

TEST(CardOutput, LatchSequencesAndTimingGenerator)
{
    Rig rig;
    ASSERT_EQ(rig.card.init(), 0);
    // Start-up parked the fitted output: bit 4 set, bit 3 clear.
    EXPECT_EQ(rig.machine.card().outputLatch() & 0x18, 0x10);
    rig.card.outputOn();
    const auto& c = rig.machine.card();
    EXPECT_EQ(c.timingRegister(0), 0x405);
    EXPECT_EQ(c.timingRegister(4), 1920);
    EXPECT_EQ(c.timingRegister(8), 625);
    EXPECT_EQ(c.timingRegister(12), 16);
    // 0x2E has bit 3 set and bit 4 clear, the reverse of the parked state checked above.
    EXPECT_EQ(c.outputLatch(), 0x2E);
    rig.card.recordingStart();
    EXPECT_EQ(rig.card.outputLatch(), 0x87);
    rig.card.recordingEnd();
    // Going from 0x87 to 0x0F clears bit 7 and sets bit 3.
    EXPECT_EQ(rig.card.outputLatch(), 0x0F);
    rig.card.outputParked();
    EXPECT_EQ(rig.card.outputLatch() & 0x18, 0x10);
}

TEST(CardRegisters, RandomPortTrafficNeverBreaksTheCard)
{
    Rig rig;
    uint32_t seed = 12345;
    // The fixed seed makes a failing run repeatable. The low bits of this kind of generator repeat
    // after very few steps, so they are shifted out before the remainders by 4 and 16 are taken.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 20000; ++i) {
        const uint16_t port = static_cast<uint16_t>(0x300 + next() % 16);
        switch (next() % 4) {
        case 0: rig.bus.out8(port, static_cast<uint8_t>(next())); break;
        case 1: rig.bus.out16(port, static_cast<uint16_t>(next())); break;
        case 2: rig.bus.in8(port); break;
        default: rig.bus.in16(port); break;
        }
    }
    // Whatever state the traffic left, a start-up resets the link and works.
    rig.clock.advanceMicros(1'000'000);
    // init() has to succeed from any register and link state the random writes produced; the read
    // after it proves that the link carries data again.
    EXPECT_EQ(rig.card.init(), 0);
    EXPECT_EQ(rig.card.regRead(3), 10);
}

}  // namespace
}  // namespace orv::card
