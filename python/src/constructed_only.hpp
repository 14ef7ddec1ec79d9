// Objects made by __new__ without __init__ (Recording.__new__(Recording)):
// pybind11 would hand their never-constructed storage to the methods. The
// casters of the package's classes refuse them with TypeError instead.
#pragma once

#include <pybind11/pybind11.h>

#include <typeinfo>

namespace ecgdsp::python {

// TypeError "<type> object was made without __init__" when src is an
// instance of the bound C++ type whose value was never constructed.
void refuse_unconstructed(pybind11::handle src, const std::type_info& type);

template <typename T>
class constructed_caster : public pybind11::detail::type_caster_base<T> {
public:
    bool load(pybind11::handle src, bool convert) {
        refuse_unconstructed(src, typeid(T));
        return pybind11::detail::type_caster_base<T>::load(src, convert);
    }
};

} // namespace ecgdsp::python

// Declares T's caster; before any use of T as an argument, in every file.
#define ECGDSP_CONSTRUCTED_ONLY(T)                                                                                \
    namespace pybind11::detail {                                                                                  \
    template <>                                                                                                   \
    class type_caster<T> : public ::ecgdsp::python::constructed_caster<T> {};                                     \
    }
