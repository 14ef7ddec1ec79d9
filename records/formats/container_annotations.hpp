// The annotations of a container's source header section: each one's text
// field holds its text as an EDF+ TAL gives it (formats/edf_annotations.hpp),
// after its annotator's name between two marker bytes; the layout is
// specified in docs/container-format.md ("Annotation texts").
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
