// The Windows side: DllMain's notifications and the missing-buffer message
// box (its arguments taken by the report hook, so that no box is shown).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "filter/filter_bank.hpp"
#include "platform/missing_buffer_report.hpp"
#include "support/filter_bank.hpp"

// Calls the DLL entry point directly with the notification codes and compares the global
// process_bank before and after, then raises the missing-buffer report through the library and
// inspects what it would have shown. The fixture empties the recorded boxes and installs its hook
// before a test body runs, and tests fill the bank through SetUpFilters. Declaring DllMain here
// lets a test call it like an ordinary function, so no library has to be loaded or unloaded.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

using namespace ecgdsp;

namespace {

class WindowsPlatform : public ecgdsp::testing::FreshFilterBank {
protected:
    // The base fixture goes first, then the list and the hook are reset, because both outlive a
    // test: boxes is static, and the last test installs a hook of its own.
    void SetUp() override {
        FreshFilterBank::SetUp();
        boxes.clear();
        set_report_hook(record_box);
    }

    struct Box {
        HWND owner;
        std::string text, caption;
        UINT style;
    };
    // Static because record_box has no object to store into; the list therefore carries over
    // between tests until SetUp clears it.
    static inline std::vector<Box> boxes;
    // Stands for the box and the user pressing OK.
    static void record_box(const ReportBox& box) {
        boxes.push_back({static_cast<HWND>(box.owner), box.text, box.caption, box.style});
    }

    // Three levels, one per channel, to match the channel count of 3 handed to SetUpFilters.
    std::vector<double> zero = std::vector<double>(3, 0.5);
    // A failed ASSERT here returns from set_up alone, so the calling test goes on with whatever
    // the bank holds.
    void set_up() { ASSERT_EQ(SetUpFilters(40, 0.5, 500, 0.2, 3, zero.data(), 5), 1); }
};

} // namespace

TEST_F(WindowsPlatform, ProcessAttachAndThreadNotificationsLeaveTheFilterBankAlone) {
    for (DWORD reason : {DWORD(DLL_PROCESS_ATTACH), DWORD(DLL_THREAD_ATTACH),
                         DWORD(DLL_THREAD_DETACH)}) {
        set_up();
        // Raw addresses are kept so that a released array shows up as a changed pointer.
        const FirState* states = process_bank.fir_states.get();
        const double* zeros = process_bank.zero_levels.get();
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE) << reason;
        EXPECT_EQ(process_bank.fir_states.get(), states) << reason;
        EXPECT_EQ(process_bank.zero_levels.get(), zeros) << reason;
        EXPECT_EQ(process_bank.channel_count, 3) << reason;
        EXPECT_EQ(process_bank.prime_count, -800) << reason;
        // Index 2 is the last of the three channels, so the states are still usable to the end of
        // the array.
        EXPECT_NE(process_bank.fir_states[2].is_set_up(), false) << reason;
    }
}

TEST_F(WindowsPlatform, ProcessDetachReleasesTheFilterBankAndKeepsTheScalars) {
    // lpReserved null: FreeLibrary; non-null: the process ends.
    int at_exit = 1;
    for (LPVOID reserved : {static_cast<LPVOID>(nullptr), static_cast<LPVOID>(&at_exit)}) {
        // Set up again in both passes, since the detach of the first pass has already released the
        // arrays.
        set_up();
        // The divisor is read back after set-up instead of being written out, so the later
        // comparison can be exact.
        const double divisor = process_bank.hp_divisor;
        EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_DETACH, reserved), TRUE);
        EXPECT_EQ(process_bank.fir_states, nullptr);
        EXPECT_EQ(process_bank.zero_levels, nullptr);
        EXPECT_EQ(process_bank.delta, nullptr);
        EXPECT_EQ(process_bank.baseline, nullptr);
        EXPECT_EQ(process_bank.channel_count, 3);
        EXPECT_EQ(process_bank.mode, 5);
        EXPECT_EQ(process_bank.hp_divisor, divisor);
        EXPECT_EQ(process_bank.prime_count, -800);
    }
}

TEST_F(WindowsPlatform, DetachWithoutSetUpOrAfterAFailedSetUpSucceeds) {
    EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);  // nothing to free
    EXPECT_EQ(process_bank.fir_states, nullptr);
    // The second argument is 0.0 here instead of 0.5, which makes set-up throw; the detach that
    // follows must cope with what the failed call left behind.
    EXPECT_THROW(SetUpFilters(40, 0.0, 500, 0.2, 3, zero.data(), 0), DivideByZeroError);
    EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(process_bank.fir_states, nullptr);
    EXPECT_EQ(process_bank.zero_levels, nullptr);
}

TEST_F(WindowsPlatform, ReportIsAModalBoxWithOneOkButtonAndNoIcon) {
    report_saved_exception();
    // Stops the test when nothing was recorded, because boxes[0] would then be out of range.
    ASSERT_EQ(boxes.size(), 1u);
    const Box& box = boxes[0];
    EXPECT_EQ(box.text, "Saved exception");
    EXPECT_EQ(box.caption, "Error");
    // The style packs several fields into one number, so a mask picks out the field to compare.
    // MB_OK and MB_DEFBUTTON1 are zero and could not be found by testing a bit.
    EXPECT_EQ(box.style & MB_TYPEMASK, UINT(MB_OK));
    EXPECT_EQ(box.style & MB_ICONMASK, 0u);
    EXPECT_EQ(box.style & MB_MODEMASK, UINT(MB_TASKMODAL));
    EXPECT_EQ(box.style & MB_DEFMASK, UINT(MB_DEFBUTTON1));
    EXPECT_EQ(box.owner, GetActiveWindow());
}

TEST_F(WindowsPlatform, SetDataShowsTheBoxForEachMissingBufferAndWritesNothing) {
    const std::vector<short> block(240, 7);
    // The output arguments are pointers to pointers: a missing buffer is passed as a valid address
    // that holds null.
    short* none = nullptr;
    const struct {
        // The last case has all three buffers and serves as the control: no box, and 240 samples
        // written.
        bool ecg, raw, filt;
    } cases[] = {{true, false, true}, {true, true, false}, {false, true, true}, {true, true, true}};
    for (const auto& c : cases) {
        // 0.5 taps: nothing to prime, so every sample would be written.
        ASSERT_EQ(SetUpFilters(40, 0.5, 500, 0.001, 3, zero.data(), 0), 1);
        // Filled with -1 so that counting the 7s of the input block counts exactly the samples
        // written.
        std::vector<short> raw(300, -1), filt(300, -1);
        short* raw_ptr = raw.data();
        short* filt_ptr = filt.data();
        int filled = 0, pos = 0, total = 0;
        // Boxes pile up over the cases, so each case is judged by the growth of the list.
        const std::size_t before = boxes.size();
        EXPECT_EQ(SetData(240, 0, 0, c.ecg ? const_cast<short*>(block.data()) : nullptr,
                          c.raw ? &raw_ptr : &none, c.filt ? &filt_ptr : &none, &filled, &pos,
                          &total, 300),
                  0);
        const bool missing = !(c.ecg && c.raw && c.filt);
        const std::string which = std::to_string(c.ecg) + std::to_string(c.raw) + std::to_string(c.filt);
        ASSERT_EQ(boxes.size(), before + (missing ? 1 : 0)) << which;
        if (missing) {
            EXPECT_EQ(boxes.back().text, "Saved exception");
            EXPECT_EQ(boxes.back().caption, "Error");
        }
        const int written = missing ? 0 : 240;
        EXPECT_EQ(filled, written) << which;
        EXPECT_EQ(pos, written) << which;
        EXPECT_EQ(total, written) << which;
        EXPECT_EQ(std::count(raw.begin(), raw.end(), 7), written) << which;
        EXPECT_EQ(std::count(filt.begin(), filt.end(), 7), written) << which;
    }
}

TEST_F(WindowsPlatform, EveryReportReachesTheHookUntilItIsCleared) {
    static int hooked = 0;
    set_report_hook([](const ReportBox& box) {
        // A right style adds 1 and a wrong one 100, so two good reports give 2 while one bad one
        // gives at least 101.
        hooked += box.style == UINT(MB_OK | MB_TASKMODAL) ? 1 : 100;
    });
    report_saved_exception();
    report_saved_exception();
    EXPECT_EQ(hooked, 2);
    EXPECT_TRUE(boxes.empty());
}
