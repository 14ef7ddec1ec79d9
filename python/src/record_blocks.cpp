/*
 * Packs and restores single eight-channel blocks between NumPy arrays and bytes. The library works
 * on trees of nodes, so each call builds a small tree around its block, lets the library store the
 * result back into the same node through host::store_into_node, and copies it out. Arguments are
 * checked and converted with the GIL held; the library then runs inside ProgressRelay::run without
 * it. The stored length is compared with the fixed 4:1 ratio before the result is used.
 */
#include "record_blocks.hpp"

#include <array>
#include <cstring>

#include "arguments.hpp"
#include "ecgdsp/ecgdsp.h"
#include "ecgdsp/record_tree.hpp"
#include "progress_relay.hpp"
#include "recording_object.hpp"

namespace ecgdsp::python {

namespace {

constexpr int kChannels = ECGDSP_RECORD_CHANNELS;
// The token that marks a record as filtered already.
constexpr const char* kFilteredMark = "IntelFilter";

// A tree of one record, "Record 1", whose "Data" node holds the block.
struct OneRecordTree {
    // Holds the tree; data below is a bare pointer to a node in it and is valid only as long as
    // root is.
    host::NodePtr root;
    RecordNode* data;

    OneRecordTree(const void* block, int bytes, const std::string& attr) : root(host::new_node("Recording")) {
        RecordNode* record = host::add_child(root.get(), host::new_node("Record 1"));
        data = host::add_child(record, host::new_node("Data", block, bytes, attr));
    }
    // A length of zero or less counts as no bytes, since casting a negative one would give a huge
    // size.
    std::size_t stored_bytes() const { return data->DataLen > 0 ? static_cast<std::size_t>(data->DataLen) : 0; }
};

// pack's default zero, the module's _pack_default_zero: told from a zero
// given by its identity (a Recording's ADC zeros are used unless one is).
constexpr const char* kDefaultZero = "_pack_default_zero";

py::bytes pack(const py::object& block, const py::object& fs, const py::object& lp, const py::object& hp,
               const py::object& given_zero, bool filtered, const py::object& progress, const py::object& baseline) {
    py::object zero = given_zero;
    py::object rate_of = fs;
    py::array in;
    if (py::isinstance<Recording>(block)) {
        // A Recording: its 16-bit samples, its rate and its leads' ADC zeros.
        const auto& rec = block.cast<const Recording&>();
        // An fs equal to the Recording's own rate is accepted; a different one is refused instead
        // of silently overriding it.
        if (!fs.is_none() && number(fs, "fs") != rec.meta.rate) {
            value_error("fs " + py::str(fs).cast<std::string>() + " differs from the Recording's " +
                        std::to_string(rec.meta.rate) + " Hz (leave it out for a Recording)");
        }
        rate_of = py::int_(rec.meta.rate);
        in = samples(rec.samples, "block", kChannels);
        // Compares objects, not values: a caller who writes zero=0.0 passes another float object,
        // and that 0.0 is used for the leads. Only when the argument is left out do the ADC zeros
        // take its place.
        if (given_zero.is(py::module_::import("ecgdsp._ecgdsp").attr(kDefaultZero))) {
            py::list zeros;
            for (const auto& c : rec.meta.channels) zeros.append(c.adc_zero);
            zero = zeros;
        }
    } else {
        if (fs.is_none()) type_error("pack() needs fs for an array of samples (a Recording gives its own)");
        in = samples(block, "block", kChannels);
    }
    // Checked for a marked block too, as the rate is handed to the library in either case.
    const int rate_ = rate(rate_of, "fs");
    // A marked record is packed as it is: no filter, no cut-offs.
    double lp_ = 0, hp_ = 0;
    std::vector<double> zero_;
    if (!filtered) {
        lp_ = lowpass_cutoff(lp, "lp", rate_);
        hp_ = baseline_cutoff(hp, "hp", rate_);
        // Called only to refuse a rate at which the fixed FIR length does not work; its result is
        // not needed.
        fir_seconds(py::float_(ECGDSP_RECORD_FIR_SECONDS), "the record FIR (0.2 s)", rate_);
        // Without a baseline stage zero_ stays empty, and the call below then passes a null
        // pointer for the zeros.
        if (baseline_stage(baseline, zero)) zero_ = zero_levels(zero, "zero", kChannels);
    }
    ProgressRelay relay(callback(progress, "progress"));
    // Gives C-ordered int16 data, copied if the input has other strides. c must live until the run
    // is over, because data points into it.
    const auto c = py::array_t<std::int16_t, py::array::c_style | py::array::forcecast>::ensure(in);
    // Two bytes a sample. The length has to fit the int that the library takes, which is settled
    // here before the GIL is released.
    const int bytes = library_length(static_cast<std::size_t>(c.size()) * 2, "block");
    const std::int16_t* data = c.data();
    std::string packed;
    relay.run([&] {
        OneRecordTree tree(data, bytes, filtered ? kFilteredMark : "");
        CompressEcgPackets(tree.root.get(), lp_, hp_, rate_, zero_.empty() ? nullptr : zero_.data(), relay.tp(),
                           relay.funk(), &host::store_into_node);
        // A frame is 8 samples of 2 bytes, 16 bytes, and packs to 4: 1000 frames go in as 16000
        // bytes and must come out as 4000. The node held the input before, so a result that was
        // not stored shows up here as a wrong length.
        if (tree.stored_bytes() != static_cast<std::size_t>(bytes) / 4) {
            throw std::runtime_error("CompressEcgPackets stored " + std::to_string(tree.stored_bytes()) +
                                     " bytes for a block of " + std::to_string(bytes));
        }
        // Copied into a plain string because the tree ends with this lambda, and a Python bytes
        // object can be made only after the GIL is back.
        packed.assign(static_cast<const char*>(tree.data->DataBuf), tree.stored_bytes());
    });
    return py::bytes(packed);
}

SampleArray unpack(const py::object& packed, const py::object& progress) {
    if (!PyObject_CheckBuffer(packed.ptr())) {
        type_error("packed must be a bytes-like object, not " + type_name(packed));
    }
    // Keeps the buffer exported while the library works; src below points into it.
    const py::buffer_info info = py::reinterpret_borrow<py::buffer>(packed).request();
    // The library gets one address and a byte count, so a buffer with gaps, such as a slice with a
    // step, cannot be passed on.
    if (!PyBuffer_IsContiguous(info.view(), 'C')) value_error("packed must be contiguous");
    // size counts items, not bytes: 1000 items of 4 bytes are 4000 bytes, or 1000 frames.
    const auto bytes = static_cast<std::size_t>(info.size) * static_cast<std::size_t>(info.itemsize);
    // pack stores 4 bytes per frame of eight channels.
    if (bytes % 4 != 0) {
        value_error("packed holds " + std::to_string(bytes) + " bytes; a packed record holds 4 per frame");
    }
    // Checks the restored size, four times the packed one: 4000 bytes become 16000. As that is the
    // larger of the two, the cast of bytes to int below is covered as well.
    library_length(bytes * 4, "packed");
    ProgressRelay relay(callback(progress, "progress"));
    const std::size_t frames = bytes / 4;
    // The array is made while the GIL is held; the lambda writes only through its data pointer.
    SampleArray out({static_cast<py::ssize_t>(frames), static_cast<py::ssize_t>(kChannels)});
    std::int16_t* dest = out.mutable_data();
    const void* src = info.ptr;
    relay.run([&] {
        OneRecordTree tree(src, static_cast<int>(bytes), kFilteredMark);
        DeCompressEcgPackets(tree.root.get(), relay.tp(), relay.funk(), &host::store_into_node);
        // Must come before the copy: dest has room for exactly this many bytes.
        if (tree.stored_bytes() != frames * kChannels * 2) {
            throw std::runtime_error("DeCompressEcgPackets stored " + std::to_string(tree.stored_bytes()) +
                                     " bytes for " + std::to_string(frames) + " frames");
        }
        // With no frames there is nothing to copy, and DataBuf may then be null, which memcpy does
        // not allow.
        if (frames > 0) std::memcpy(dest, tree.data->DataBuf, tree.stored_bytes());
    });
    return out;
}

} // namespace

void register_record_blocks(py::module_& m) {
    // Must be set before m.def, which takes this very object as the default of zero. pack looks
    // the attribute up again and compares identity, so binding another object to the name would
    // make the default look like a zero that was given.
    m.attr(kDefaultZero) = py::float_(0.0);
    m.def("pack", &pack, py::arg("block"), py::arg("fs") = py::none(), py::arg("lp") = 40.0, py::arg("hp") = 0.5,
          py::arg("zero") = m.attr(kDefaultZero), py::arg("filtered") = false, py::arg("progress") = py::none(),
          py::arg("baseline") = true,
          R"(pack(block, fs=None, lp=40.0, hp=0.5, zero=0.0, filtered=False, progress=None, baseline=True)
--

Packs one record block 4:1 as CompressEcgPackets stores it.

The block is the "Data" block of a record of its own. Unless ``filtered``,
the compressor first filters it (FIdAll over eight channels with a 0.2 s
FIR, ``lp``, ``hp`` and ``zero``) and marks it; each channel is then
decomposed and its coarsest quarter kept. The GIL is released while the
library works.

Parameters
----------
block : numpy.ndarray or Recording
    ``int16`` samples of shape ``(frames, 8)``, any strides; or a Recording
    of 8 leads, packed with its rate and its leads' ADC zeros (its 16-bit
    samples: wider values shifted, as ``filter_record`` takes them).
fs : int
    Sampling rate in frames per second (1 .. 100000); a Recording's own
    when None (needed for an array).
lp, hp : float
    Cut-offs of the compressor's filter in Hz (see ``filter_record``).
zero : float or sequence of 8 floats
    Zero levels of the baseline stage: 0.0 for an array, a Recording's ADC
    zeros (``adc_zero``) unless given (None, deprecated: as
    ``baseline=False``).
filtered : bool
    True: the block carries the mark already and is packed unfiltered
    (``lp``, ``hp`` and ``zero`` are then not used).
progress : callable, optional
    Called with each progress text of the library.
baseline : bool
    False: no baseline stage (low-pass only), as ``filter_record``'s.

Returns
-------
bytes
    The packed block, 4 bytes per frame.
)");
    m.def("unpack", &unpack, py::arg("packed"), py::arg("progress") = py::none(),
          R"(unpack(packed, progress=None)
--

Restores a packed block as DeCompressEcgPackets stores it.

Parameters
----------
packed : bytes-like
    A block made by ``pack`` (4 bytes per frame).
progress : callable, optional
    Called with each progress text of the library.

Returns
-------
numpy.ndarray
    ``int16`` samples of shape ``(frames, 8)``.
)");
}

} // namespace ecgdsp::python
