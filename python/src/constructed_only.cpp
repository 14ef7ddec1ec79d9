/*
 * Throws TypeError for an instance of a bound class if one of the values it holds has no
 * constructed holder.
 */
#include "constructed_only.hpp"

#include <string>

namespace ecgdsp::python {

void refuse_unconstructed(pybind11::handle src, const std::type_info& type) {
    auto* info = pybind11::detail::get_type_info(type);
    // An unregistered type, a null handle or an object of another class is left to the base
    // caster.
    if (!info || !src || !PyObject_TypeCheck(src.ptr(), info->type)) return;
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(src.ptr());
    for (const auto& held : pybind11::detail::values_and_holders(instance)) {
        if (!held.holder_constructed()) {
            throw pybind11::type_error(std::string(Py_TYPE(src.ptr())->tp_name) + " object was made without __init__");
        }
    }
}

} // namespace ecgdsp::python
