// ecgtool's smaller parts: lead selection and record layout, statistics,
// raw input, deterministic functions, the synthetic ECG, the plot, the
// progress texts, the command line and atomic output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dsp/det_math.hpp"
#include "records/base/error.hpp"
#include "records/base/file_io.hpp"
#include "records/base/limits.hpp"
#include "records/base/progress.hpp"
#include "cli/option_list.hpp"
#include "cli/options.hpp"
#include "records/formats/raw_input.hpp"
#include "records/model/leads.hpp"
#include "records/model/stats.hpp"
#include "records/model/synth.hpp"
#include "plot/svg_plot.hpp"
#include "support/files.hpp"

namespace ecgtool {

using ecgdsp::det_exp;
using ecgdsp::det_sin_turns;
namespace {

// Samples are interleaved frame by frame, and each value is 100 times the channel plus the frame:
// channel 2 of frame 3 holds 203. Below 100 frames no two samples are equal, so a swapped channel
// or frame shows up as a wrong value.
Recording three_leads(std::size_t frames) {
    Recording rec;
    rec.name = "r";
    rec.rate = 100;
    for (const char* n : {"I", "II", "V1"}) {
        ChannelInfo ch;
        ch.name = n;
        rec.channels.push_back(ch);
    }
    for (std::size_t k = 0; k < frames; ++k) {
        for (int c = 0; c < 3; ++c) rec.samples.push_back(static_cast<std::int16_t>(100 * c + static_cast<int>(k)));
    }
    return rec;
}

// The empty request keeps the recording as it is. Otherwise the items, names or zero-based
// indices, set the output order: "2,II" mixes both forms and gives V1 before II.
TEST(Leads, SelectionByNameOrIndexInTheGivenOrder) {
    const Recording rec = three_leads(4);
    // The picked list holds the source channel expected at each output position, so names and
    // samples are both checked through it.
    const struct { const char* wanted; std::vector<int> picked; } cases[] = {
        {"", {0, 1, 2}}, {"V1", {2}}, {"V1,I", {2, 0}}, {"1", {1}}, {"2,II", {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        const Recording out = select_leads(rec, c.wanted);
        // A wrong channel count ends the test here, because the loop below indexes the output by
        // the expected positions.
        ASSERT_EQ(out.channel_count(), static_cast<int>(c.picked.size()));
        for (std::size_t j = 0; j < c.picked.size(); ++j) {
            EXPECT_EQ(out.channels[j].name, rec.channels[static_cast<std::size_t>(c.picked[j])].name);
            for (std::size_t k = 0; k < rec.frames(); ++k) EXPECT_EQ(out.at(k, static_cast<int>(j)), rec.at(k, c.picked[j]));
        }
    }
    // A name that is not in the recording and index 3, one past the last of three channels, both
    // fail.
    EXPECT_THROW(select_leads(rec, "V6"), Error);
    EXPECT_THROW(select_leads(rec, "3"), Error);
    // "I" and "0" are the same channel, so this asks for it twice. In the next call the trailing
    // comma leaves an empty item.
    EXPECT_THROW(select_leads(rec, "I,0"), UsageError);
    EXPECT_THROW(select_leads(rec, "I,"), UsageError);
}

// The missing channels are filled with zeros at the end of each frame, so real channel c stays at
// position c of every group of eight. Five frames of three channels become 40 samples.
TEST(Leads, PaddingToEightChannelsAndBack) {
    const Recording rec = three_leads(5);
    const std::vector<std::int16_t> eight = pad_to_eight(rec);
    ASSERT_EQ(eight.size(), 5u * 8);
    for (std::size_t k = 0; k < 5; ++k) {
        for (int c = 0; c < 8; ++c) EXPECT_EQ(eight[k * 8 + static_cast<std::size_t>(c)], c < 3 ? rec.at(k, c) : 0);
    }
    // Taking the first three of every eight samples must undo the padding exactly, with no trace
    // of the zeros.
    EXPECT_EQ(take_real(eight, 3), rec.samples);
    Recording nine = rec;
    nine.channels.resize(9);
    // The buffer is made to fit two whole frames of nine channels, which leaves the channel count
    // as the only thing to object to.
    nine.samples.assign(9 * 2, 1);
    EXPECT_THROW(pad_to_eight(nine), Error);
}

// A full record holds seconds times rate frames and the last one takes the remainder: 5001 frames
// at 500 Hz in 5 s records give 2500, 2500 and 1. A case with an empty want list is checked only
// by its sum and its limits.
TEST(Leads, RecordLengthsCoverEveryFrame) {
    const struct { std::size_t frames; int rate; double seconds; std::vector<std::uint32_t> want; } cases[] = {
        {650000, 360, 10, {}}, {5000, 500, 10, {5000}}, {5001, 500, 5, {2500, 2500, 1}}, {7, 2, 2, {4, 3}},
    };
    for (const auto& c : cases) {
        const auto got = record_lengths(c.frames, c.rate, c.seconds);
        std::size_t sum = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            sum += got[i];
            if (i + 1 < got.size()) {
                // Only the last record may be short; a short one earlier would shift the start of
                // those after it.
                EXPECT_EQ(got[i], static_cast<std::uint32_t>(c.seconds * c.rate));
            }
        }
        // The sum catches a lost tail as well as a frame counted twice at a record boundary.
        EXPECT_EQ(sum, c.frames);
        EXPECT_LE(got.back(), static_cast<std::uint32_t>(c.seconds * c.rate));
        if (!c.want.empty()) {
            EXPECT_EQ(got, c.want);
        }
    }
    // 0.001 s at 100 Hz is a tenth of a frame, so a record would hold no whole frame.
    EXPECT_THROW(record_lengths(10, 100, 0.001), UsageError);
}

// PRD and PRDN by the formulas, computed plainly here.
TEST(Stats, PrdAndPrdnFollowTheirFormulas) {
    // The mean is 106.25, well away from zero, so PRD, which divides by the raw energy, and PRDN,
    // which divides by the energy about the mean, give clearly different results.
    const std::vector<std::int16_t> x = {100, 120, 90, 300, -50, 80, 100, 110};
    const struct { const char* what; std::vector<std::int16_t> r; } cases[] = {
        {"exact", x}, {"zero", std::vector<std::int16_t>(x.size(), 0)}, {"offset", {}}, {"noisy", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int16_t> r = c.r;
        // "exact" and "zero" arrive at full length and skip this loop; the two empty cases are
        // filled from x until the lengths match.
        for (std::size_t i = 0; r.size() < x.size(); ++i) {
            // "offset" adds 7 to each sample, while "noisy" cycles through -1, 0 and 1. For the
            // offset the squared errors sum to 8 * 49 = 392 against an energy of 153500, a PRD of
            // about 5.05 percent.
            const int shift = std::string(c.what) == "offset" ? 7 : static_cast<int>(i % 3) - 1;
            r.push_back(static_cast<std::int16_t>(x[i] + shift));
        }
        // The reference is summed in double from the definitions, independently of
        // compare_channel: squared error, squared signal and squared deviation from the mean.
        double mean = 0, e2 = 0, x2 = 0, d2 = 0;
        int maxe = 0;
        for (auto v : x) mean += v;
        mean /= static_cast<double>(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            e2 += (x[i] - r[i]) * (x[i] - r[i]);
            x2 += x[i] * x[i];
            d2 += (x[i] - mean) * (x[i] - mean);
            maxe = std::max(maxe, std::abs(x[i] - r[i]));
        }
        // The last two arguments are the channel count and the channel to compare; a count of 1
        // makes the whole vector one channel.
        const ErrorSums s = compare_channel(x, r, 1, 0);
        EXPECT_NEAR(s.prd(), 100 * std::sqrt(e2 / x2), 1e-9);
        EXPECT_NEAR(s.prdn(), 100 * std::sqrt(e2 / d2), 1e-9);
        EXPECT_EQ(s.max_err, maxe);
    }
    // Channel 1 of two interleaved, flat: PRDN undefined, left out.
    const std::vector<std::int16_t> two = {1, 5, 2, 5, 3, 5};
    // Channel 1 is 5 throughout, so its deviation from the mean is zero and the ratio has no
    // value. NaN marks that, where 0 would read as a perfect match.
    EXPECT_TRUE(std::isnan(compare_channel(two, two, 2, 1).prdn()));
    ErrorSums all = compare_channel(two, two, 2, 0);
    // Adding pools the underlying sums and not the percentages. The parts have a PRDN of 0 and
    // 100, whose average would be 50, but the pooled result is about 70.7.
    all.add(compare_channel(two, {2, 5, 2, 5, 2, 5}, 2, 0));
    EXPECT_EQ(all.n, 6);
    EXPECT_NEAR(all.prdn(), 100 * std::sqrt(2.0 / 4.0), 1e-12); // errors 1+0+1 over deviations 2+2
}

TEST(RawInput, LittleEndianFramesOrAClearError) {
    // Six values make 12 bytes. The two extremes of the 16-bit range and a small negative number
    // show errors in sign handling, and 300 needs both of its bytes in the right order.
    const std::string bytes = test::le16({1, -2, 300, -32768, 32767, 0});
    // The braces give channels, rate and gain, so 12 bytes become two frames of three channels.
    // The recording is named after the last path component alone.
    const Recording rec = decode_raw(Bytes(bytes.begin(), bytes.end()), {3, 250, 200}, "dir/x.raw");
    EXPECT_EQ(rec.name, "x.raw");
    EXPECT_EQ(rec.rate, 250);
    EXPECT_EQ(rec.frames(), 2u);
    EXPECT_EQ(rec.samples, (std::vector<std::int16_t>{1, -2, 300, -32768, 32767, 0}));
    EXPECT_EQ(rec.channels[2].gain, 200.0);
    try {
        // Four channels take 8 bytes a frame, and 12 bytes would leave half a frame over. The
        // message has to give the file, the size and the layout, since a wrong channel count is
        // the likely cause.
        decode_raw(Bytes(bytes.begin(), bytes.end()), {4, 250, 0}, "x.raw");
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "x.raw: 12 bytes are not whole frames of 4 16-bit samples");
    }
    // With no bytes at all the length cannot be the objection, so these two calls show that zero
    // channels and a zero rate are refused for themselves.
    EXPECT_THROW(decode_raw(Bytes(), {0, 250, 0}, "x.raw"), Error);
    EXPECT_THROW(decode_raw(Bytes(), {1, 0, 0}, "x.raw"), Error);
}

// The exponential is compared as a ratio, because its values here run from about 1e-304 to 1e304
// and one absolute tolerance could not suit both ends.
TEST(DetMath, ExpAndSinAgreeWithTheCLibrary) {
    for (double x = -700; x <= 700; x += 0.37) {
        EXPECT_NEAR(det_exp(x) / std::exp(x), 1.0, 2e-15) << x;
    }
    // Around zero the result is close to 1, so an absolute tolerance does; the tiny arguments
    // check that nothing is lost next to 1.
    for (double x : {0.0, -1e-300, 1e-10, -0.5, 0.5}) EXPECT_NEAR(det_exp(x), std::exp(x), 1e-15);
    // The true value lies far below the smallest positive double, so the result must be exactly
    // zero.
    EXPECT_EQ(det_exp(-800), 0.0);
    // The argument counts whole turns, so t = 0.25 stands for a quarter circle. The range covers
    // 30 turns either way to exercise the reduction to a single turn.
    for (double t = -30; t <= 30; t += 0.0137) {
        // The reference's own argument 2 pi t carries a rounding error of about |t| 1e-15.
        EXPECT_NEAR(det_sin_turns(t), std::sin(2 * M_PI * t), 1e-15 * (2 + 3 * std::fabs(t))) << t;
    }
}

TEST(Synth, EightPlausibleLeadsTheSameOnEveryRun) {
    SynthOptions o;
    // 12 s at 500 Hz gives the 6000 frames checked below.
    o.seconds = 12;
    const Recording a = synth_ecg(o), b = synth_ecg(o);
    // Equal options, seed included, must give equal samples bit by bit, not merely similar ones.
    EXPECT_EQ(a.samples, b.samples);
    ASSERT_EQ(a.channel_count(), 8);
    EXPECT_EQ(a.rate, 500);
    EXPECT_EQ(a.frames(), 6000u);
    const char* names[] = {"I", "II", "V1", "V2", "V3", "V4", "V5", "V6"};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(a.channels[static_cast<std::size_t>(c)].name, names[c]);
        EXPECT_EQ(a.channels[static_cast<std::size_t>(c)].gain, kSynthGain);
    }
    // A new seed has to change the samples; otherwise the equality above would also hold for a
    // generator that ignores it.
    o.seed = 2;
    EXPECT_NE(synth_ecg(o).samples, a.samples);

    // Clean lead II: R peaks of about 1 mV at the heart rate.
    o.seed = 1;
    for (double bpm : {60.0, 70.0, 120.0}) {
        SCOPED_TRACE(bpm);
        o.heart_rate = bpm;
        const Recording clean = synth_ecg_clean(o);
        int beats = 0;
        double top = 0;
        bool above = false;
        for (std::size_t k = 0; k < clean.frames(); ++k) {
            const double mv = clean.at(k, 1) / kSynthGain;
            // The first two seconds are left out of the peak height but not out of the beat count.
            if (k >= 2 * static_cast<std::size_t>(clean.rate)) top = std::max(top, mv); // past the start
            // Two thresholds keep one R peak from counting twice: a beat counts on rising above
            // 0.5 mV, and the next can count only after the signal has dropped below 0.2 mV.
            // Ripple around 0.5 mV therefore adds nothing.
            if (!above && mv > 0.5) ++beats, above = true;
            if (mv < 0.2) above = false;
        }
        EXPECT_NEAR(top, 1.0, 0.05);
        // At 70 bpm, 12 s should hold 14 beats. The margin of 1.5 allows for beats cut off at
        // either end of the recording.
        EXPECT_NEAR(beats, bpm * o.seconds / 60.0, 1.5);
        // V1 is rS: its deepest point lies further below zero than its top above.
        double v1_min = 0, v1_max = 0;
        for (std::size_t k = 0; k < clean.frames(); ++k) {
            v1_min = std::min(v1_min, clean.at(k, 2) / kSynthGain), v1_max = std::max(v1_max, clean.at(k, 2) / kSynthGain);
        }
        EXPECT_GT(-v1_min, v1_max);
    }
    // Wander, mains and noise stay within their amplitudes.
    o.heart_rate = 70;
    // Both calls get the same options, so the sample-by-sample difference is just what the noisy
    // version adds to the clean one.
    const Recording clean = synth_ecg_clean(o), noisy = synth_ecg(o);
    for (std::size_t i = 0; i < clean.samples.size(); ++i) {
        const double d = (noisy.samples[i] - clean.samples[i]) / kSynthGain;
        // The limit adds the largest share of each disturbance and a small allowance. ASSERT stops
        // at the first sample outside it, where EXPECT could report thousands of failures for one
        // cause.
        ASSERT_LE(std::fabs(d), 1.4 * o.wander_mv * 1.5 + o.mains_mv + 6 * o.noise_mv + 0.01) << i;
    }
}

// Title and lead name carry markup characters so that escaping can be checked. A gain of 0 stands
// for an unknown gain and makes the plot fall back to ADC units.
PlotContent two_lead_plot(double gain) {
    PlotContent plot;
    plot.title = "t <&> \"q\"";
    plot.rate = 100;
    plot.duration = 2;
    plot.leads = {{"MLII", gain, 1024}, {"V<5>", gain, 1024}};
    PlotSeries in{"input", "#666", 0.3, {}, 0, 0}, out{"filtered", "#14b", 0.3, {}, 50, 1};
    // Samples alternate between the two leads. The input has 300 frames, 3 s at 100 Hz, which is
    // more than the 2 s to be shown; the second series has 200.
    for (int k = 0; k < 300; ++k) in.samples.push_back(1024 + k % 50), in.samples.push_back(1000 - k % 20);
    for (int k = 0; k < 200; ++k) out.samples.push_back(1024), out.samples.push_back(1030);
    plot.series = {in, out};
    return plot;
}

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

TEST(SvgPlot, OneTracePerLeadAndSeriesOnAMillimetreGrid) {
    // The external renderer is optional. Without it the checks on the SVG text still run and only
    // the conversion is left out.
    const bool can_render = test::have_program("rsvg-convert");
    for (double gain : {200.0, 0.0}) {
        SCOPED_TRACE(gain);
        const std::string svg = render_svg(two_lead_plot(gain));
        // Two leads times two series make four traces.
        EXPECT_EQ(count(svg, "<polyline"), 4u);
        EXPECT_NE(svg.find(gain > 0 ? "25 mm/s, 10 mm/mV" : "ADC units (gain not known)"), std::string::npos);
        EXPECT_NE(svg.find("t &lt;&amp;&gt; &quot;q&quot;"), std::string::npos);
        EXPECT_NE(svg.find("V&lt;5&gt;"), std::string::npos);
        EXPECT_NE(svg.find("stroke=\"#f4c7c3\""), std::string::npos); // 1 mm lines
        EXPECT_NE(svg.find("stroke=\"#e3928b\""), std::string::npos); // 5 mm lines
        if (can_render) {
            test::ScratchDir dir;
            test::put_file(dir / "p.svg", svg);
            EXPECT_EQ(std::system(("rsvg-convert -o " + dir / "p.png" + " " + dir / "p.svg").c_str()), 0);
            // A PNG file starts with one non-text byte followed by the letters PNG, so the
            // comparison begins at offset 1.
            EXPECT_EQ(test::get_file(dir / "p.png").substr(1, 3), "PNG");
        }
    }
    PlotContent late = two_lead_plot(200);
    // The input ends after 3 s, so a window starting at 10 s has nothing to draw and must fail
    // rather than give an empty grid.
    late.from = 10;
    EXPECT_THROW(render_svg(late), Error);
    // The skip leaves the test at once, so it stands last, after the checks that need no renderer.
    if (!can_render) GTEST_SKIP() << "plots not rendered: rsvg-convert is not installed (librsvg2-bin)";
}

// Record i of n at p percent gives (i - 1 + p / 100) / n: record 3 from 4 at 50 percent is 2.5 / 4
// = 0.625. A missing percentage counts as 0, spaces around the number do not matter, and -1
// answers a text that is not understood or a record number above the total.
TEST(Progress, FractionsFromTheLibraryTexts) {
    const struct { const char* text; double fraction; } cases[] = {
        {"Filtering - 0%", 0.0},
        {"Filtering - 37%", 0.37},
        {"Decomposing record 1 from 4 - ", 0.0},
        {"Decomposing record 3 from 4 - 50 %", (2 + 0.5) / 4},
        {"Decomposing record 4 from 4 -  100%", 1.0},
        {"Reconstructing record 2 from 8 - 87 %", (1 + 0.87) / 8},
        {"Decomposing record 9 from 4 - 50 %", -1},
        {"something else", -1},
    };
    for (const auto& c : cases) EXPECT_NEAR(Progress::fraction_of(c.text), c.fraction, 1e-12) << c.text;
}

// A table like ecgtool's, of the real options, with handlers that only
// say which command ran.
int ran_filter(const Args&) { return 11; }
int ran_pack(const Args&) { return 12; }
int ran_demo(const Args&) { return 13; }

// The table is static, so it is built once and whatever refers to its rows stays valid for the
// whole run. The demo row lists its own variant of --plot, and --version is an ordinary row whose
// name starts with dashes.
const std::vector<CommandSpec>& test_table() {
    static const std::vector<CommandSpec> table = {
        {"filter", "REC -o OUT", "filters", 1,
         {&opt::raw, &opt::channels, &opt::rate, &opt::gain, &opt::output_record, &opt::lp, &opt::hp, &opt::length,
          &opt::zero, &opt::no_hp, &opt::block, &opt::plot, &opt::duration, &opt::quiet},
         ran_filter, "More about filtering, in a paragraph long enough to be wrapped at the width of the help "
                     "texts."},
        {"pack", "REC -o FILE", "packs", 1, {&opt::output_file, &opt::seconds, &opt::lp}, ran_pack},
        {"demo", "", "shows", 0, {&opt::time, &opt::heart_rate, &opt::seed, &opt::plot_demo}, ran_demo},
        {"--version", "", "version", 0, {}, ran_demo},
    };
    return table;
}

// The program name goes in front because the parser expects the layout of main's argv. The vector
// is taken by value, so the insertion leaves the caller's case table unchanged.
Args parse(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "ecgtool");
    return Args::parse(static_cast<int>(argv.size()), argv.data(), test_table());
}

TEST(Options, EachCommandTakesItsOwnOptionsWithTheirDefaults) {
    // One line mixes the accepted forms: a separate value, a value after "=", short names, flags,
    // options after the positional argument and a repeated option.
    const Args a = parse({"filter", "rec", "--lp", "35", "-o", "out", "--hp=0.3", "--no-hp", "-q", "--lp", "30"});
    // The handler's return value shows which row was matched: 11 belongs to filter.
    EXPECT_EQ(a.command().handler(a), 11);
    EXPECT_EQ(a.positional(), std::vector<std::string>{"rec"});
    EXPECT_EQ(a.number(opt::lp), 30.0); // the last one counts
    EXPECT_EQ(a.number(opt::hp), 0.3);
    EXPECT_EQ(a.text(opt::output_record), "out");
    EXPECT_TRUE(a.flag(opt::no_hp));
    EXPECT_TRUE(a.flag(opt::quiet));
    EXPECT_FALSE(a.given(opt::length));
    EXPECT_EQ(a.number(opt::length), 0.2); // the declared default
    EXPECT_EQ(a.integer(opt::block), 250);
    // This option has no declared default, so its absence is reported as an empty optional and not
    // as a number.
    EXPECT_FALSE(a.number_if(opt::duration).has_value());
    EXPECT_TRUE(a.numbers(opt::zero).empty());
    EXPECT_EQ(a.text(opt::plot), "");
    // Options a command does not take read as their defaults.
    EXPECT_EQ(a.number(opt::seconds), 10.0);
    EXPECT_FALSE(a.flag(opt::no_lp));

    const Args d = parse({"demo", "--seed", "4"});
    EXPECT_EQ(d.command().handler(d), 13);
    // The value is asked for through opt::plot although the demo row lists opt::plot_demo, so the
    // two must answer to the same option and the running command's default must win.
    EXPECT_EQ(d.text(opt::plot), "ecgtool-demo.svg"); // the demo's own --plot
    EXPECT_EQ(d.integer(opt::seed), 4);
    // The word without dashes reaches the row named "--version".
    EXPECT_EQ(parse({"version"}).command().name, std::string("--version"));

    const Args z = parse({"filter", "r", "--zero", "1,-2.5,1024"});
    EXPECT_EQ(z.numbers(opt::zero), (std::vector<double>{1, -2.5, 1024}));
    // An argument that reads as a negative number is taken as input, not as an unknown option.
    EXPECT_EQ(parse({"filter", "-5", "-o", "x"}).positional(), std::vector<std::string>{"-5"});

    // Help is asked for whatever else the line holds.
    const Args h = parse({"pack", "--bogus", "--help"});
    EXPECT_TRUE(h.help());
    EXPECT_EQ(h.command().name, std::string("pack"));
    EXPECT_TRUE(parse({"demo", "-h"}).help());
}

TEST(Options, BadCommandLinesNameTheProblem) {
    // An empty value counts as missing, and -o is reported under its long name. 99999999999 is a
    // whole number but does not fit a 32-bit int, so it is refused like 2.5 and not cut down.
    const struct { std::vector<const char*> argv; const char* message; } cases[] = {
        {{}, "no command"},
        {{"compress", "x"}, "unknown command 'compress'"},
        {{"filter"}, "filter takes 1 input argument, got 0"},
        {{"filter", "a", "b"}, "filter takes 1 input argument, got 2"},
        {{"pack", "f", "--hp", "3"}, "unknown option --hp for pack (ecgtool pack --help lists its options)"},
        {{"filter", "a", "--lp"}, "--lp needs a value"},
        {{"filter", "a", "-o", ""}, "--output needs a value"},
        {{"filter", "a", "--no-hp=1"}, "--no-hp takes no value"},
        {{"demo", "-x"}, "unknown option -x for demo"},
        {{"filter", "r", "--lp", "fast"}, "--lp: 'fast' is not a finite number"},
        {{"filter", "r", "--lp", "inf"}, "--lp: 'inf' is not a finite number"},
        {{"filter", "r", "--zero", "1,x"}, "--zero: '1,x' is not a list of numbers"},
        {{"filter", "r", "--block", "2.5"}, "--block: '2.5' is not an integer"},
        {{"filter", "r", "--block", "99999999999"}, "--block: '99999999999' is not an integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            parse(c.argv);
            ADD_FAILURE() << "no error";
        } catch (const UsageError& e) {
            // Only a part of the message is compared, so other text may surround it.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Every value from the command line is range-checked before any work.
TEST(Options, ValuesOutOfRangeAreRefusedAtTheBoundary) {
    // The message repeats the value as a number, not as typed: 3e9 appears as 3000000000 and 1e300
    // as 1e+300. "nan" fails earlier, while the list is read, and so gets the parser's message and
    // not the range's.
    const struct { std::vector<const char*> argv; const char* message; } cases[] = {
        {{"filter", "r", "--zero", "3e9"}, "--zero: 3000000000 must lie in -32768 .. 32767 (16-bit ADC units)"},
        {{"filter", "r", "--zero", "0,-40000"}, "--zero: -40000 must lie in -32768 .. 32767 (16-bit ADC units)"},
        {{"filter", "r", "--zero", "nan"}, "--zero: 'nan' is not a list of numbers"},
        {{"filter", "r", "--raw", "--rate", "2147483647"}, "--rate: 2147483647 must be a whole number in 1 .. 100000 Hz"},
        {{"filter", "r", "--raw", "--rate", "0"}, "--rate: 0 must be a whole number in 1 .. 100000 Hz"},
        {{"filter", "r", "--raw", "--channels", "0"}, "--channels: 0 must lie in 1 .. 64"},
        {{"filter", "r", "--raw", "--gain", "-1"}, "--gain: -1 must lie in 0 .. 1000000000 units per mV (0 = not known)"},
        {{"filter", "r", "--raw", "--gain", "1e300"}, "--gain: 1e+300 must lie in 0 .. 1000000000 units per mV (0 = not known)"},
        {{"filter", "r", "--lp", "-1"}, "--lp: -1 must not be negative"},
        {{"filter", "r", "--hp", "0"}, "--hp: 0 must be above 0 (the baseline stage divides by it)"},
        {{"filter", "r", "--length", "-0.2"}, "--length: -0.2 must be above 0"},
        {{"filter", "r", "--block", "0"}, "--block: 0 must lie in 1 .. 1000000 frames"},
        {{"filter", "r", "--duration", "121"}, "--duration: 121 must be above 0 and at most 120 s"},
        {{"pack", "r", "--seconds", "0"}, "--seconds: 0 must be above 0"},
        {{"demo", "--time", "3601"}, "--time: 3601 must be above 0 and at most 3600 s"},
        {{"demo", "--heart-rate", "201"}, "--heart-rate: 201 must lie in 30 .. 200 bpm"},
        {{"demo", "--heart-rate", "29.9"}, "--heart-rate: 29.9 must lie in 30 .. 200 bpm"},
        {{"demo", "--seed", "-1"}, "--seed: -1 must not be negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            // No handler is called here, so the refusal must come from parsing alone.
            parse(c.argv);
            ADD_FAILURE() << "no error";
        } catch (const UsageError& e) {
            // The whole message is compared, so a limit changed in the code has to be changed here
            // too.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The edges themselves are accepted.
    EXPECT_EQ(parse({"filter", "r", "--zero", "-32768,32767"}).numbers(opt::zero), (std::vector<double>{-32768, 32767}));
    EXPECT_EQ(parse({"filter", "r", "--rate", "100000"}).integer(opt::rate), 100000);
}

// The checks that need the recording's rate: cut-offs and the FIR's taps.
TEST(Limits, RateDependentRanges) {
    // Each check returns a description of the problem, empty when the value is fine. Cut-offs must
    // stay below half the rate: at 500 Hz 249.9 passes and 250 does not. Taps are length times
    // rate: 0.001 s at 500 Hz gives 0.5, too few, while 10 s at 10 kHz gives exactly the permitted
    // 100000. 11 s at 500 Hz is only 5500 taps, so the length has a limit of its own.
    const struct { const char* what; std::string problem; bool refused; } cases[] = {
        {"lp 0 at 500", limits::lp_problem(0, 500), false},
        {"lp 249.9 at 500", limits::lp_problem(249.9, 500), false},
        {"lp 250 at 500", limits::lp_problem(250, 500), true},
        {"lp nan", limits::lp_problem(std::nan(""), 500), true},
        {"hp 1e-310", limits::hp_problem(1e-310, 500), false},
        {"hp 250 at 500", limits::hp_problem(250, 500), true},
        {"hp -1", limits::hp_problem(-1, 500), true},
        {"fir 0.2 s at 500", limits::fir_problem(0.2, 500), false},
        {"fir 0.001 s at 500 (0.5 taps)", limits::fir_problem(0.001, 500), true},
        {"fir 10 s at 10 kHz", limits::fir_problem(10, 10000), false},
        {"fir 10 s at 1 MHz", limits::fir_problem(10, 1e6), true},
        {"fir 11 s", limits::fir_problem(11, 500), true},
        {"fir 0.2 s at the top rate", limits::fir_problem(0.2, limits::kMaxRate), false},
        {"rate 1e6", limits::rate_problem(1e6), true},
        {"rate 360.5", limits::rate_problem(360.5), true},
        {"rate 360", limits::rate_problem(360), false},
        {"zero inf", limits::zero_problem(INFINITY), true},
        {"gain nan", limits::gain_problem(std::nan("")), true},
    };
    for (const auto& c : cases) EXPECT_EQ(!c.problem.empty(), c.refused) << c.what << ": " << c.problem;
    EXPECT_EQ(limits::fir_problem(10, 1e6), "gives 10000000 taps at 1000000 Hz; at most 100000 taps");
}

TEST(Options, HelpTextsComeFromTheTable) {
    const std::string all = general_help(test_table(), "PREAMBLE\n", "CLOSING\n");
    // The first two strings contain the padding between usage and summary, so they also check that
    // the summaries line up although the usages differ in length.
    for (const char* part : {"  filter REC -o OUT    filters\n", "  pack REC -o FILE     packs\n", "PREAMBLE\n",
                             "CLOSING\n", "  --lp HZ", "  -o, --output OUT", "  --seed N"}) {
        EXPECT_NE(all.find(part), std::string::npos) << part << " in\n" << all;
    }
    // The trailing space matters: it looks for the name as a listed entry, followed by padding,
    // and not for a mere mention in running text.
    EXPECT_EQ(all.find("--version "), std::string::npos); // not listed as a command
    for (const auto& c : test_table()) {
        const std::string help = command_help(c);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(help.rfind(std::string("usage: ecgtool ") + c.name, 0), 0u) << help;
        for (const OptionSpec* o : c.options) {
            EXPECT_NE(help.find(std::string("--") + o->name), std::string::npos) << o->name;
            // An option without a default has a null fallback, and only a real one is promised in
            // the help.
            if (o->fallback) {
                EXPECT_NE(help.find(std::string("(default ") + o->fallback + ")"), std::string::npos) << o->name;
            }
        }
        // Walks the help line by line; next is the position of the newline, so next - at is the
        // line's width without it.
        for (std::size_t at = 0, next; at < help.size(); at = next + 1) {
            next = help.find('\n', at);
            EXPECT_LE(next - at, 79u) << help.substr(at, next - at);
        }
    }
    // The table holds this paragraph as one long string, so the line break after "width of" can
    // only come from the wrapping.
    EXPECT_NE(command_help(test_table()[0])
                  .find("\nMore about filtering, in a paragraph long enough to be wrapped at the width of\n"
                        "the help texts.\n"),
              std::string::npos);
    EXPECT_NE(command_help(test_table()[2]).find("(default ecgtool-demo.svg)"), std::string::npos);
}

// Output goes to temporary files first, and only commit puts them under their target names.
// Leaving the scope without a commit must look as if nothing had been written.
TEST(FileIo, OutputsAppearOnlyWhenAllAreComplete) {
    test::ScratchDir dir;
    test::put_file(dir / "a", "old a");
    {
        OutputSet out;
        out.add(dir / "a").write(std::string("new a"));
        out.add(dir / "b").write(std::string("new b"));
        EXPECT_EQ(test::get_file(dir / "a"), "old a");
        // The old target and the two temporaries, which sit in the same directory.
        EXPECT_EQ(dir.files().size(), 3u);
    } // not committed: the temporaries go, the targets stay
    EXPECT_EQ(test::get_file(dir / "a"), "old a");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"a"});
    {
        OutputSet out;
        out.add(dir / "a").write(std::string("new a"));
        out.add(dir / "b").write(std::string("new b"));
        // After the commit both targets have their new contents, and the count of two files below
        // shows that no temporary is left.
        out.commit();
    }
    EXPECT_EQ(test::get_file(dir / "a"), "new a");
    EXPECT_EQ(test::get_file(dir / "b"), "new b");
    EXPECT_EQ(dir.files().size(), 2u);
    // The parent directory does not exist and is not created on the way. The next line tries to
    // read a directory as a file.
    EXPECT_THROW(write_file_atomic(dir / "missing/out", std::string("x")), Error);
    EXPECT_THROW(read_file(dir.path()), Error);
}

// A rename that fails late puts back every target already replaced.
TEST(FileIo, FailedCommitRestoresEveryTarget) {
    test::ScratchDir dir;
    test::put_file(dir / "a", "old a");
    {
        OutputSet out;
        // The three outputs cover three situations: a replaces an existing file, c is new, and b
        // fails. Undoing the commit therefore means restoring a and removing c.
        out.add(dir / "a").write(std::string("new a"));
        out.add(dir / "c").write(std::string("new c"));
        out.add(dir / "b", true).write(std::string("new b"));
        // The directory appears only after add has accepted the target, so the conflict first
        // shows during commit. Made earlier, it would be refused by add and the undoing would go
        // untested.
        ASSERT_EQ(::mkdir((dir / "b").c_str(), 0700), 0); // in the way after the check
        try {
            out.commit();
            ADD_FAILURE() << "committed over a directory";
        } catch (const Error& e) {
            // The slash operator puts the directory's path in front of the text, which here builds
            // the expected message rather than a file name.
            EXPECT_EQ(std::string(e.what()), dir / "b: is a directory");
        }
    }
    EXPECT_EQ(test::get_file(dir / "a"), "old a");
    std::vector<std::string> files = dir.files();
    // Sorting makes the comparison independent of the order in which the directory is listed.
    // Neither c nor a temporary may appear.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a", "b"}));
    ::rmdir((dir / "b").c_str());
}

TEST(FileIo, SpecialTargetsAndInputsAreRefused) {
    test::ScratchDir dir;
    test::put_file(dir / "in", "input");
    test::put_file(dir / "file", "kept");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
    // A hard link gives the input a second name for the same file, which comparing paths alone
    // would not notice.
    ASSERT_EQ(::link((dir / "in").c_str(), (dir / "in2").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
    // This read has to come before the cases: it is what makes the file an input of the command,
    // and the refusals of "in" and "in2" depend on it.
    EXPECT_EQ(read_file(dir / "in"), Bytes({'i', 'n', 'p', 'u', 't'}));
    const struct {
        std::string target, message;
    } cases[] = {
        {"fifo", "fifo: is a FIFO, not a regular file"},
        {"link", "link: is a symbolic link; outputs are not written through links"},
        {"sub", "sub: is a directory"},
        {"in", "in: is an input of this command; it is not overwritten"},
        {"in2", "in2: is an input of this command; it is not overwritten"},
        {"nodir/x", "nodir/x: cannot create: No such file or directory"},
        {"file/x", "file/x: cannot create: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // A fresh set for each case keeps one refused target from affecting the next.
        OutputSet out;
        try {
            out.add(dir / c.target);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), dir / c.message);
        }
    }
    OutputSet twice;
    twice.add(dir / "new");
    // The path is spelled differently but leads to the same file, so comparing the strings would
    // miss the duplicate.
    EXPECT_THROW(twice.add(dir.path() + "/./new"), Error);
    // Inputs: special files are refused without blocking on a FIFO.
    try {
        // Nothing ever writes to this FIFO, so an ordinary blocking open would hang the test
        // instead of failing it.
        read_file(dir / "fifo");
        ADD_FAILURE() << "read a FIFO";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), dir / "fifo: is a FIFO, not a regular file");
    }
    // The file has five bytes and the limit is four.
    EXPECT_THROW(read_file(dir / "in", 4, "a test"), Error);
    // The symbolic link pointed at this file, so its unchanged content shows that nothing was
    // written through the link.
    EXPECT_EQ(test::get_file(dir / "file"), "kept");
    ::unlink((dir / "fifo").c_str());
    ::rmdir((dir / "sub").c_str());
}

} // namespace
} // namespace ecgtool

namespace ecgtool {
namespace {

// The bar over a whole compression: filtering fills each record's first
// half, its channels the second; it never runs backwards.
// The bar keeps every update's state but draws at most every tenth of a
// second of the injected clock; the first update is drawn at once.
TEST(Progress, RedrawsAtMostTenTimesASecond) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    double now = 5.0;
    {
        // The clock is a lambda reading now by reference, so the test moves time itself and does
        // not depend on the machine's speed. The inner scope ends the bar's life before the sink
        // is read, because its destructor still writes.
        Progress bar("pack", true, sink, [&] { return now; });
        // Steps of 1/1024 s are exact in binary, so no rounding blurs the limit. A tenth of a
        // second is 102.4 steps, so the next drawing falls 103 steps after the last; the tenth is
        // at step 927, and step 1030 would be past the end.
        for (int i = 0; i <= 1024; ++i) { // one second in steps of 1/1024 s
            now = 5.0 + i / 1024.0;
            bar.update(i / 1024.0, "step " + std::to_string(i));
            // The fraction must follow each update, including the many that draw nothing.
            EXPECT_DOUBLE_EQ(bar.fraction(), i / 1024.0);
        }
        EXPECT_EQ(bar.redraws(), 10); // at steps 0, 103, 206, ..., 927
        // The clock stands at 6.0 and the last drawing was at step 927, about 0.095 s before.
        bar.library_text("Filtering - 50%"); // within 0.1 s of the last drawing
        EXPECT_EQ(bar.redraws(), 10);
        now += 0.1;
        bar.library_text("Filtering - 60%");
        EXPECT_EQ(bar.redraws(), 11);
    }
    std::rewind(sink);
    std::string written;
    // The character is kept in an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(sink)) != EOF;) written += static_cast<char>(c);
    std::fclose(sink);
    // Each drawing returns to the start of the line once, so the carriage returns count the
    // drawings.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), 11 + 1); // and the clearing at the end
    EXPECT_NE(written.find("step 0"), std::string::npos);
    EXPECT_NE(written.find("step 927"), std::string::npos);
    EXPECT_EQ(written.find("step 928"), std::string::npos);
}

// With two records, filtering at 50 percent in the second gives (1 + 0.25) / 2 = 0.625, and
// decomposing at 50 percent gives (1 + 0.5 + 0.25) / 2 = 0.875.
TEST(Progress, BarFollowsTheCompressorsTextsRecordByRecord) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    {
        Progress bar("pack", true, sink);
        double last = 0;
        for (int i = 1; i <= 2; ++i) {
            const std::string rec = "Decomposing record " + std::to_string(i) + " from 2 - ";
            // This text has no percentage and marks the start of a record. The filtering texts
            // carry no record number, so the bar has to remember the one given here.
            bar.library_text(rec.c_str());
            EXPECT_DOUBLE_EQ(bar.fraction(), (i - 1) / 2.0);
            for (int c = 0; c < 8; ++c) {
                bar.library_text(("Filtering - " + std::to_string(c * 100 / 8) + "%").c_str());
                // The integer division matches the text sent: c = 1 sends 12, not 12.5, and the
                // expected fraction has to use the same 12.
                EXPECT_DOUBLE_EQ(bar.fraction(), (i - 1 + (c * 100 / 8) / 200.0) / 2);
                EXPECT_GE(bar.fraction(), last);
                last = bar.fraction();
            }
            for (int c = 0; c < 8; ++c) {
                bar.library_text((rec + std::to_string(c * 100 / 8) + " %").c_str());
                // Once filtering has been reported, "0 %" for this record means half done, where
                // the text without a percentage meant its start.
                EXPECT_DOUBLE_EQ(bar.fraction(), (i - 1 + 0.5 + (c * 100 / 8) / 200.0) / 2);
                last = bar.fraction();
            }
            bar.library_text((rec + " 100%").c_str());
            EXPECT_DOUBLE_EQ(bar.fraction(), i / 2.0);
        }
    }
    std::rewind(sink);
    char buf[64] = {};
    // One byte less than the buffer is read, so the zeros it was initialised with still end the
    // string.
    EXPECT_GT(std::fread(buf, 1, sizeof buf - 1, sink), 0u);
    EXPECT_EQ(std::string(buf).rfind("\rpack [", 0), 0u);
    std::fclose(sink);
    // A bar that is switched off ignores the texts altogether: its fraction stays at 0 and not at
    // the 0.5 sent.
    Progress off("pack", false);
    off.library_text("Filtering - 50%");
    EXPECT_EQ(off.fraction(), 0.0);
}

} // namespace
} // namespace ecgtool
