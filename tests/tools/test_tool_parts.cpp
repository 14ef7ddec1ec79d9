// ecgtool's smaller parts: lead selection and record layout, statistics,
// raw input, deterministic functions, the synthetic ECG, the plot, the
// progress texts, the command line and atomic output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "det_math.hpp"
#include "error.hpp"
#include "file_io.hpp"
#include "leads.hpp"
#include "options.hpp"
#include "progress.hpp"
#include "raw_input.hpp"
#include "stats.hpp"
#include "svg_plot.hpp"
#include "synth.hpp"
#include "test_support.hpp"

namespace ecgtool {
namespace {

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

TEST(Leads, SelectionByNameOrIndexInTheGivenOrder) {
    const Recording rec = three_leads(4);
    const struct { const char* wanted; std::vector<int> picked; } cases[] = {
        {"", {0, 1, 2}}, {"V1", {2}}, {"V1,I", {2, 0}}, {"1", {1}}, {"2,II", {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        const Recording out = select_leads(rec, c.wanted);
        ASSERT_EQ(out.channel_count(), static_cast<int>(c.picked.size()));
        for (std::size_t j = 0; j < c.picked.size(); ++j) {
            EXPECT_EQ(out.channels[j].name, rec.channels[static_cast<std::size_t>(c.picked[j])].name);
            for (std::size_t k = 0; k < rec.frames(); ++k) EXPECT_EQ(out.at(k, static_cast<int>(j)), rec.at(k, c.picked[j]));
        }
    }
    EXPECT_THROW(select_leads(rec, "V6"), Error);
    EXPECT_THROW(select_leads(rec, "3"), Error);
    EXPECT_THROW(select_leads(rec, "I,0"), UsageError);
    EXPECT_THROW(select_leads(rec, "I,"), UsageError);
}

TEST(Leads, PaddingToEightChannelsAndBack) {
    const Recording rec = three_leads(5);
    const std::vector<std::int16_t> eight = pad_to_eight(rec);
    ASSERT_EQ(eight.size(), 5u * 8);
    for (std::size_t k = 0; k < 5; ++k) {
        for (int c = 0; c < 8; ++c) EXPECT_EQ(eight[k * 8 + static_cast<std::size_t>(c)], c < 3 ? rec.at(k, c) : 0);
    }
    EXPECT_EQ(take_real(eight, 3), rec.samples);
    Recording nine = rec;
    nine.channels.resize(9);
    nine.samples.assign(9 * 2, 1);
    EXPECT_THROW(pad_to_eight(nine), Error);
}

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
                EXPECT_EQ(got[i], static_cast<std::uint32_t>(c.seconds * c.rate));
            }
        }
        EXPECT_EQ(sum, c.frames);
        EXPECT_LE(got.back(), static_cast<std::uint32_t>(c.seconds * c.rate));
        if (!c.want.empty()) {
            EXPECT_EQ(got, c.want);
        }
    }
    EXPECT_THROW(record_lengths(10, 100, 0.001), UsageError);
}

// PRD and PRDN by the formulas, computed plainly here.
TEST(Stats, PrdAndPrdnFollowTheirFormulas) {
    const std::vector<std::int16_t> x = {100, 120, 90, 300, -50, 80, 100, 110};
    const struct { const char* what; std::vector<std::int16_t> r; } cases[] = {
        {"exact", x}, {"zero", std::vector<std::int16_t>(x.size(), 0)}, {"offset", {}}, {"noisy", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int16_t> r = c.r;
        for (std::size_t i = 0; r.size() < x.size(); ++i) {
            const int shift = std::string(c.what) == "offset" ? 7 : static_cast<int>(i % 3) - 1;
            r.push_back(static_cast<std::int16_t>(x[i] + shift));
        }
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
        const ErrorSums s = compare_channel(x, r, 1, 0);
        EXPECT_NEAR(s.prd(), 100 * std::sqrt(e2 / x2), 1e-9);
        EXPECT_NEAR(s.prdn(), 100 * std::sqrt(e2 / d2), 1e-9);
        EXPECT_EQ(s.max_err, maxe);
    }
    // Channel 1 of two interleaved, flat: PRDN undefined, left out.
    const std::vector<std::int16_t> two = {1, 5, 2, 5, 3, 5};
    EXPECT_TRUE(std::isnan(compare_channel(two, two, 2, 1).prdn()));
    ErrorSums all = compare_channel(two, two, 2, 0);
    all.add(compare_channel(two, {2, 5, 2, 5, 2, 5}, 2, 0));
    EXPECT_EQ(all.n, 6);
    EXPECT_NEAR(all.prdn(), 100 * std::sqrt(2.0 / 4.0), 1e-12); // errors 1+0+1 over deviations 2+2
}

TEST(RawInput, LittleEndianFramesOrAClearError) {
    const std::string bytes = test::le16({1, -2, 300, -32768, 32767, 0});
    const Recording rec = decode_raw(Bytes(bytes.begin(), bytes.end()), {3, 250, 200}, "dir/x.raw");
    EXPECT_EQ(rec.name, "x.raw");
    EXPECT_EQ(rec.rate, 250);
    EXPECT_EQ(rec.frames(), 2u);
    EXPECT_EQ(rec.samples, (std::vector<std::int16_t>{1, -2, 300, -32768, 32767, 0}));
    EXPECT_EQ(rec.channels[2].gain, 200.0);
    try {
        decode_raw(Bytes(bytes.begin(), bytes.end()), {4, 250, 0}, "x.raw");
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "x.raw: 12 bytes are not whole frames of 4 16-bit samples");
    }
    EXPECT_THROW(decode_raw(Bytes(), {0, 250, 0}, "x.raw"), Error);
    EXPECT_THROW(decode_raw(Bytes(), {1, 0, 0}, "x.raw"), Error);
}

TEST(DetMath, ExpAndSinAgreeWithTheCLibrary) {
    for (double x = -700; x <= 700; x += 0.37) {
        EXPECT_NEAR(det_exp(x) / std::exp(x), 1.0, 2e-15) << x;
    }
    for (double x : {0.0, -1e-300, 1e-10, -0.5, 0.5}) EXPECT_NEAR(det_exp(x), std::exp(x), 1e-15);
    EXPECT_EQ(det_exp(-800), 0.0);
    for (double t = -30; t <= 30; t += 0.0137) {
        // The reference's own argument 2 pi t carries a rounding error of about |t| 1e-15.
        EXPECT_NEAR(det_sin_turns(t), std::sin(2 * M_PI * t), 1e-15 * (2 + 3 * std::fabs(t))) << t;
    }
}

TEST(Synth, EightPlausibleLeadsTheSameOnEveryRun) {
    SynthOptions o;
    o.seconds = 12;
    const Recording a = synth_ecg(o), b = synth_ecg(o);
    EXPECT_EQ(a.samples, b.samples);
    ASSERT_EQ(a.channel_count(), 8);
    EXPECT_EQ(a.rate, 500);
    EXPECT_EQ(a.frames(), 6000u);
    const char* names[] = {"I", "II", "V1", "V2", "V3", "V4", "V5", "V6"};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(a.channels[static_cast<std::size_t>(c)].name, names[c]);
        EXPECT_EQ(a.channels[static_cast<std::size_t>(c)].gain, kSynthGain);
    }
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
            if (k >= 2 * static_cast<std::size_t>(clean.rate)) top = std::max(top, mv); // past the start
            if (!above && mv > 0.5) ++beats, above = true;
            if (mv < 0.2) above = false;
        }
        EXPECT_NEAR(top, 1.0, 0.05);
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
    const Recording clean = synth_ecg_clean(o), noisy = synth_ecg(o);
    for (std::size_t i = 0; i < clean.samples.size(); ++i) {
        const double d = (noisy.samples[i] - clean.samples[i]) / kSynthGain;
        ASSERT_LE(std::fabs(d), 1.4 * o.wander_mv * 1.5 + o.mains_mv + 6 * o.noise_mv + 0.01) << i;
    }
}

PlotSpec two_lead_plot(double gain) {
    PlotSpec plot;
    plot.title = "t <&> \"q\"";
    plot.rate = 100;
    plot.duration = 2;
    plot.leads = {{"MLII", gain, 1024}, {"V<5>", gain, 1024}};
    PlotSeries in{"input", "#666", 0.3, {}, 0, 0}, out{"filtered", "#14b", 0.3, {}, 50, 1};
    for (int k = 0; k < 300; ++k) in.samples.push_back(1024 + k % 50), in.samples.push_back(1000 - k % 20);
    for (int k = 0; k < 200; ++k) out.samples.push_back(1024), out.samples.push_back(1030);
    plot.series = {in, out};
    return plot;
}

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

TEST(SvgPlot, OneTracePerLeadAndSeriesOnAMillimetreGrid) {
    for (double gain : {200.0, 0.0}) {
        SCOPED_TRACE(gain);
        const std::string svg = render_svg(two_lead_plot(gain));
        EXPECT_EQ(count(svg, "<polyline"), 4u);
        EXPECT_NE(svg.find(gain > 0 ? "25 mm/s, 10 mm/mV" : "ADC units (gain not known)"), std::string::npos);
        EXPECT_NE(svg.find("t &lt;&amp;&gt; &quot;q&quot;"), std::string::npos);
        EXPECT_NE(svg.find("V&lt;5&gt;"), std::string::npos);
        EXPECT_NE(svg.find("stroke=\"#f4c7c3\""), std::string::npos); // 1 mm lines
        EXPECT_NE(svg.find("stroke=\"#e3928b\""), std::string::npos); // 5 mm lines
        if (std::system("command -v rsvg-convert >/dev/null 2>&1") == 0) {
            test::ScratchDir dir;
            test::put_file(dir / "p.svg", svg);
            EXPECT_EQ(std::system(("rsvg-convert -o " + dir / "p.png" + " " + dir / "p.svg").c_str()), 0);
            EXPECT_EQ(test::get_file(dir / "p.png").substr(1, 3), "PNG");
        }
    }
    PlotSpec late = two_lead_plot(200);
    late.from = 10;
    EXPECT_THROW(render_svg(late), Error);
}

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

TEST(Options, EachCommandTakesItsOwnOptions) {
    const char* ok[] = {"ecgtool", "filter", "rec", "--lp", "35", "-o", "out", "--hp=0.3", "--no-hp", "-q"};
    const Args a = Args::parse(10, ok);
    EXPECT_EQ(a.command, "filter");
    EXPECT_EQ(a.positional, std::vector<std::string>{"rec"});
    EXPECT_EQ(a.number("lp", 0), 35.0);
    EXPECT_EQ(a.number("hp", 0), 0.3);
    EXPECT_EQ(a.text("output", ""), "out");
    EXPECT_TRUE(a.flag("no-hp"));
    EXPECT_TRUE(a.flag("quiet"));
    EXPECT_EQ(a.number("length", 0.2), 0.2);
    const std::vector<std::vector<const char*>> bad = {
        {"ecgtool"},
        {"ecgtool", "compress", "x"},
        {"ecgtool", "filter"},
        {"ecgtool", "filter", "a", "b"},
        {"ecgtool", "unpack", "f", "--lp", "3"},
        {"ecgtool", "filter", "a", "--lp"},
        {"ecgtool", "filter", "a", "--no-hp=1"},
        {"ecgtool", "demo", "-x"},
    };
    for (const auto& argv : bad) {
        EXPECT_THROW(Args::parse(static_cast<int>(argv.size()), argv.data()), UsageError) << argv.size();
    }
    const char* num[] = {"ecgtool", "filter", "r", "--lp", "fast", "--zero", "1,x"};
    const Args b = Args::parse(7, num);
    EXPECT_THROW(b.number("lp", 0), UsageError);
    EXPECT_THROW(b.numbers("zero"), UsageError);
}

TEST(FileIo, OutputsAppearOnlyWhenAllAreComplete) {
    test::ScratchDir dir;
    test::put_file(dir / "a", "old a");
    {
        OutputSet out;
        out.add(dir / "a").write(std::string("new a"));
        out.add(dir / "b").write(std::string("new b"));
        EXPECT_EQ(test::get_file(dir / "a"), "old a");
        EXPECT_EQ(dir.files().size(), 3u);
    } // not committed: the temporaries go, the targets stay
    EXPECT_EQ(test::get_file(dir / "a"), "old a");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"a"});
    {
        OutputSet out;
        out.add(dir / "a").write(std::string("new a"));
        out.add(dir / "b").write(std::string("new b"));
        out.commit();
    }
    EXPECT_EQ(test::get_file(dir / "a"), "new a");
    EXPECT_EQ(test::get_file(dir / "b"), "new b");
    EXPECT_EQ(dir.files().size(), 2u);
    EXPECT_THROW(write_file_atomic(dir / "missing/out", std::string("x")), Error);
    EXPECT_THROW(read_file(dir.path()), Error);
}

// A rename that fails late puts back every target already replaced.
TEST(FileIo, FailedCommitRestoresEveryTarget) {
    test::ScratchDir dir;
    test::put_file(dir / "a", "old a");
    {
        OutputSet out;
        out.add(dir / "a").write(std::string("new a"));
        out.add(dir / "c").write(std::string("new c"));
        out.add(dir / "b", true).write(std::string("new b"));
        ASSERT_EQ(::mkdir((dir / "b").c_str(), 0700), 0); // in the way after the check
        try {
            out.commit();
            ADD_FAILURE() << "committed over a directory";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), dir / "b: is a directory");
        }
    }
    EXPECT_EQ(test::get_file(dir / "a"), "old a");
    std::vector<std::string> files = dir.files();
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
    ASSERT_EQ(::link((dir / "in").c_str(), (dir / "in2").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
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
    EXPECT_THROW(twice.add(dir.path() + "/./new"), Error);
    // Inputs: special files are refused without blocking on a FIFO.
    try {
        read_file(dir / "fifo");
        ADD_FAILURE() << "read a FIFO";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), dir / "fifo: is a FIFO, not a regular file");
    }
    EXPECT_THROW(read_file(dir / "in", 4, "a test"), Error);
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
TEST(Progress, BarFollowsTheCompressorsTextsRecordByRecord) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    {
        Progress bar("pack", true, sink);
        double last = 0;
        for (int i = 1; i <= 2; ++i) {
            const std::string rec = "Decomposing record " + std::to_string(i) + " from 2 - ";
            bar.library_text(rec.c_str());
            EXPECT_DOUBLE_EQ(bar.fraction(), (i - 1) / 2.0);
            for (int c = 0; c < 8; ++c) {
                bar.library_text(("Filtering - " + std::to_string(c * 100 / 8) + "%").c_str());
                EXPECT_DOUBLE_EQ(bar.fraction(), (i - 1 + (c * 100 / 8) / 200.0) / 2);
                EXPECT_GE(bar.fraction(), last);
                last = bar.fraction();
            }
            for (int c = 0; c < 8; ++c) {
                bar.library_text((rec + std::to_string(c * 100 / 8) + " %").c_str());
                EXPECT_DOUBLE_EQ(bar.fraction(), (i - 1 + 0.5 + (c * 100 / 8) / 200.0) / 2);
                last = bar.fraction();
            }
            bar.library_text((rec + " 100%").c_str());
            EXPECT_DOUBLE_EQ(bar.fraction(), i / 2.0);
        }
    }
    std::rewind(sink);
    char buf[64] = {};
    EXPECT_GT(std::fread(buf, 1, sizeof buf - 1, sink), 0u);
    EXPECT_EQ(std::string(buf).rfind("\rpack [", 0), 0u);
    std::fclose(sink);
    Progress off("pack", false);
    off.library_text("Filtering - 50%");
    EXPECT_EQ(off.fraction(), 0.0);
}

} // namespace
} // namespace ecgtool
