#include "records/formats/container_annotations.hpp"

#include "records/formats/edf_annotations.hpp"

namespace ecgtool {

std::string container_annotation_text(const RecordingHeader& h, const Annotation& a) {
    const std::string name = annotator_name(h.annotators, a.annotator);
    const std::string text = edf_annotation_text(a);
    return name.empty() ? text : "\x15" + name + "\x14" + text;
}

void read_container_annotations(RecordingHeader& h) {
    h.annotators.clear();
    for (Annotation& a : h.annotations) {
        std::string name;
        const std::size_t close = a.text.find('\x14');
        if (!a.text.empty() && a.text[0] == '\x15' && close != std::string::npos) {
            name = a.text.substr(1, close - 1);
            a.text.erase(0, close + 1);
        }
        a.annotator = annotator_index(h.annotators, name);
        read_edf_annotation_text(a);
    }
    // Only unnamed annotations: no names at all, as an EDF+ source has.
    if (h.annotators.size() == 1 && h.annotators[0].empty()) h.annotators.clear();
}

} // namespace ecgtool
