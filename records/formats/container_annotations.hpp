// The annotations of a container's source header section.
//
// Versions 2 to 4: each one's text field holds its text as an EDF+ TAL
// gives it (formats/edf_annotations.hpp: mnemonic, subtype, chan and num,
// auxiliary text), after "\x15NAME\x14" when its annotator has a name.
// Neither byte occurs in an EDF+ text, so a container written before
// annotators and codes were kept reads as it did.
//
// The compact section (versions with compact_annotations): varints are
// unsigned LEB128, signed ones zigzag-coded. varint annotator count, each
// name as varint length + bytes; varint annotation count; per annotation
// u8 flags, u8 code, then: the onset, as a signed varint of samples after
// the last onset given in samples (flag 1 clear: the onset is exactly that
// sample's) or as f64 bits (flag 1 set); f64 duration (flag 2); i8 subtype,
// u8 chan, i8 num (flag 4); varint length + bytes text (flag 8); varint
// annotator index (flag 16; else that of the annotation before, first 0).
// Some 3 bytes a beat label. docs/container-format.md specifies both
// ("Annotation texts", "Annotation section").
#pragma once

#include <string>

#include "records/base/file_io.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

// The text field of annotation a of h.
std::string container_annotation_text(const RecordingHeader& h, const Annotation& a);

// The annotations of h as read (text fields as written) made whole: codes,
// fields, auxiliary texts and h.annotators.
void read_container_annotations(RecordingHeader& h);

// The compact section of h's annotations at `rate` frames per second.
Bytes compact_annotation_bytes(const RecordingHeader& h, int rate);
// Reads a compact section into h.annotations and h.annotators: "" or the
// problem of bytes that are not one.
std::string read_compact_annotations(const std::string& bytes, int rate, RecordingHeader& h);

} // namespace ecgtool
