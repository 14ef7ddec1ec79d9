// A record host in C++17: builds a record tree with ecgdsp/record_tree.hpp,
// packs its records 4:1 with CompressEcgPackets, restores them with
// DeCompressEcgPackets, and catches the library's failures by type.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <ecgdsp/ecgdsp.h>
#include <ecgdsp/record_tree.hpp>

namespace host = ecgdsp::host;

namespace {

constexpr int kRate = 500;
constexpr double kLowPass = 40.0, kHighPass = 0.5;

// An 8-channel record of the given length: a spike per beat on a slow
// baseline wander. Integers only: the same samples on every platform.
std::vector<short> test_record(int frames, int beat_frames) {
    std::vector<short> samples(static_cast<std::size_t>(frames) * ECGDSP_RECORD_CHANNELS);
    for (int k = 0; k < frames; ++k) {
        const int beat = k % beat_frames;
        const int spike = beat < 10 ? beat * 100 : beat < 20 ? (20 - beat) * 100 : 0;
        const int wander = (k % 1000 < 500 ? k % 1000 : 1000 - k % 1000) / 5 - 50;
        for (int c = 0; c < ECGDSP_RECORD_CHANNELS; ++c)
            samples[static_cast<std::size_t>(k) * ECGDSP_RECORD_CHANNELS + c] =
                static_cast<short>((spike + wander) * (c + 1) / 4);
    }
    return samples;
}

// A tree of one record per entry of frames: "Record i" holding a "Data" node.
host::NodePtr record_tree(const std::vector<int>& frames) {
    host::NodePtr root = host::new_node("Recording");
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::vector<short> samples = test_record(frames[i], 400 + 50 * static_cast<int>(i));
        RecordNode* record = host::add_child(root.get(), host::new_node("Record " + std::to_string(i + 1)));
        host::add_child(record, host::new_node("Data", samples.data(), static_cast<int>(samples.size() * 2)));
    }
    return root;
}

RecordNode* data_node(const RecordNode* root, int record) {
    return ListItem(ListItem(root->Children, record)->Children, 0);
}

// Runs one library call. Its failures are exceptions of the public header's
// types (and of the standard library's); all are caught here by type.
template <typename Call> void library_call(const char* what, Call call) {
    try {
        call();
        std::printf("%s: done\n", what);
    } catch (const ecgdsp::DivideByZeroError& e) {
        std::printf("%s: division by zero (%s)\n", what, e.what());
    } catch (const ecgdsp::FloatingPointError& e) {
        std::printf("%s: other floating-point failure (%s)\n", what, e.what());
    } catch (const EListError& e) {
        std::printf("%s: record list read at %d (%s)\n", what, e.Index, e.what());
    } catch (const std::length_error& e) {
        std::printf("%s: block too long (%s)\n", what, e.what());
    } catch (const std::bad_alloc&) {
        std::printf("%s: out of memory\n", what);
    }
}

// A progress callback that removes the tree's last record while the library
// walks the records: the library's next read of the list fails.
void ECGDSP_CALL remove_last_record(void* root, char*) {
    RecordNode* tree = static_cast<RecordNode*>(root);
    if (tree->Children->Count > 1) host::remove_child(tree, tree->Children->Count - 1);
}

} // namespace

int main() {
    std::printf("ecgdsp %s\n", ECGDSP_VERSION_STRING);
    const std::vector<int> frames = {4 * kRate, 2 * kRate, kRate / 2};
    host::NodePtr root = record_tree(frames);
    double zero[ECGDSP_RECORD_CHANNELS] = {};

    // The packer filters each record as FIdAll does before packing it; the
    // restored record is compared with that filtered signal.
    std::vector<std::vector<short>> filtered;
    for (int i = 0; i < root->Children->Count; ++i) {
        const RecordNode* data = data_node(root.get(), i);
        const short* s = static_cast<const short*>(data->DataBuf);
        filtered.emplace_back(s, s + data->DataLen / 2);
        FIdAll(filtered.back().data(), data->DataLen / 2, ECGDSP_RECORD_CHANNELS, kRate, kLowPass, kHighPass,
               ECGDSP_RECORD_FIR_SECONDS, zero, nullptr, nullptr);
    }

    library_call("CompressEcgPackets", [&] {
        CompressEcgPackets(root.get(), kLowPass, kHighPass, kRate, zero, nullptr, nullptr, &host::store_into_node);
    });
    for (int i = 0; i < root->Children->Count; ++i) {
        const RecordNode* data = data_node(root.get(), i);
        std::printf("  record %d: %d frames, %d bytes -> %d packed, attributes \"%s\"\n", i + 1, frames[i],
                    static_cast<int>(filtered[i].size() * 2), data->DataLen, data->AttrText);
    }
    library_call("DeCompressEcgPackets", [&] {
        DeCompressEcgPackets(root.get(), nullptr, nullptr, &host::store_into_node);
    });
    for (int i = 0; i < root->Children->Count; ++i) {
        const RecordNode* data = data_node(root.get(), i);
        const short* restored = static_cast<const short*>(data->DataBuf);
        int largest = 0;
        for (std::size_t k = 0; k < filtered[i].size(); ++k)
            largest = std::max(largest, std::abs(restored[k] - filtered[i][k]));
        std::printf("  record %d: %d bytes restored, largest error %d ADC units\n", i + 1, data->DataLen, largest);
    }

    // Failures, on fresh trees: a baseline cut-off of 0 Hz divides by zero;
    // a host that removes records during the call makes the library read
    // past the end of the list.
    host::NodePtr fresh = record_tree({kRate, kRate});
    library_call("CompressEcgPackets with HP 0", [&] {
        CompressEcgPackets(fresh.get(), kLowPass, 0.0, kRate, zero, nullptr, nullptr, &host::store_into_node);
    });
    library_call("CompressEcgPackets removing a record", [&] {
        CompressEcgPackets(fresh.get(), kLowPass, kHighPass, kRate, zero, fresh.get(),
                           reinterpret_cast<void*>(&remove_last_record), &host::store_into_node);
    });
    return 0;
}
