// The annotations of a container's source header section: each one's text
// field holds its text as an EDF+ TAL gives it (formats/edf_annotations.hpp:
// mnemonic, subtype, chan and num, auxiliary text), after "\x15NAME\x14"
// when its annotator has a name. Neither byte occurs in an EDF+ text, so a
// container written before annotators and codes were kept reads as it did.
#pragma once

#include <string>

#include "records/model/recording.hpp"

namespace ecgtool {

// The text field of annotation a of h.
std::string container_annotation_text(const RecordingHeader& h, const Annotation& a);

// The annotations of h as read (text fields as written) made whole: codes,
// fields, auxiliary texts and h.annotators.
void read_container_annotations(RecordingHeader& h);

} // namespace ecgtool
