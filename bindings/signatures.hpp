// Signatures: every callable of the module gathers its arguments in one record. Each parameter
// names the field its argument is stored in, next to its Python name, and the field's type
// chooses the conversion; the argument list, the messages and the text signature all come from
// the same table.
#pragma once

#include "references.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "arrays.hpp"
#include "conversions.hpp"
#include "korvex/input.hpp"
#include "korvex/message.hpp"

namespace binding {

// One parameter: its name and how its argument is converted and stored into the record `Into`.
template <typename Into>
struct Parameter {
    const char* name;
    void (*store)(Into&, PyObject*);
};

// All parameters are required; `positional` ones may also be named, `keyword_only` ones must be.
template <typename Into>
struct Signature {
    using Arguments = Into;

    const char* owner;     // the class
    const char* function;  // "__new__" for the constructor, else the method's name
    std::vector<Parameter<Into>> positional;
    std::vector<Parameter<Into>> keyword_only;

    std::size_t size() const { return positional.size() + keyword_only.size(); }
    const Parameter<Into>& parameter(std::size_t i) const {
        return i < positional.size() ? positional[i] : keyword_only[i - positional.size()];
    }
    bool is_constructor() const { return std::string_view(function) == "__new__"; }
    // As messages name it, e.g. "HfConfig.__new__()".
    std::string callable() const { return std::string(owner) + "." + function + "()"; }
};

// The string CPython takes __text_signature__ and __doc__ from: the call line, a line "--", an
// empty line and the docstring, as in "HfConfig(*, source, path, site, record)\n--\n\n...".
template <typename Into>
std::string documented(const Signature<Into>& signature, std::string_view docstring) {
    std::vector<std::string_view> items;
    if (!signature.is_constructor()) items.push_back("$self");
    for (const auto& parameter : signature.positional) items.push_back(parameter.name);
    if (!signature.keyword_only.empty()) items.push_back("*");
    for (const auto& parameter : signature.keyword_only) items.push_back(parameter.name);

    std::string text = signature.is_constructor() ? signature.owner : signature.function;
    text += '(';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i];
    }
    text += ")\n--\n\n";
    text += docstring;
    return text;
}

// The interpreter's complaint about missing arguments of one kind ("positional", "keyword").
[[noreturn]] void raise_missing(const std::string& callable, const std::vector<const char*>& names,
                                const char* kind);

// Binds positional values and (name, value) keywords to the signature's parameters, with the
// interpreter's order of complaints: too many positionals, then bad keywords, then missing ones.
template <typename Into>
std::vector<Ref> bind_arguments(const Signature<Into>& signature,
                                std::span<PyObject* const> positional,
                                std::span<const std::pair<PyObject*, PyObject*>> keywords) {
    const std::string callable = signature.callable();
    if (positional.size() > signature.positional.size()) {
        const std::size_t takes = signature.positional.size();
        raise(PyExc_TypeError, callable + " takes " + std::to_string(takes) +
                                   " positional argument" + (takes == 1 ? "" : "s") + " but " +
                                   std::to_string(positional.size()) +
                                   (positional.size() == 1 ? " was" : " were") + " given");
    }
    std::vector<Ref> bound(signature.size());
    for (std::size_t i = 0; i < positional.size(); ++i) bound[i] = Ref::borrow(positional[i]);

    for (const auto& [key, value] : keywords) {
        if (!PyUnicode_Check(key)) raise(PyExc_TypeError, callable + " keywords must be strings");
        const char* text = PyUnicode_AsUTF8(key);
        if (text == nullptr) throw PythonError{};
        const std::string_view name(text);
        std::size_t slot = signature.size();
        for (std::size_t i = 0; i < signature.size(); ++i) {
            if (name == signature.parameter(i).name) slot = i;
        }
        if (slot == signature.size()) {
            raise(PyExc_TypeError, callable + " got an unexpected keyword argument '" + text + "'");
        }
        if (bound[slot])
            raise(PyExc_TypeError, callable + " got multiple values for argument '" + text + "'");
        bound[slot] = Ref::borrow(value);
    }

    std::vector<const char*> missing_positional, missing_keyword;
    for (std::size_t i = 0; i < signature.size(); ++i) {
        if (bound[i]) continue;
        (i < signature.positional.size() ? missing_positional : missing_keyword)
            .push_back(signature.parameter(i).name);
    }
    if (!missing_positional.empty()) raise_missing(callable, missing_positional, "positional");
    if (!missing_keyword.empty()) raise_missing(callable, missing_keyword, "keyword");
    return bound;
}

// Converts the bound arguments in signature order into a new record, stopping at the first
// refusal, which carries the note naming its parameter. The record holds copies only: nothing
// in it points into an argument, so the conversion of a later argument, which may run Python
// code, cannot change what an earlier one gave.
template <typename Into>
Into converted_arguments(const Signature<Into>& signature, const std::vector<Ref>& bound) {
    Into into{};
    for (std::size_t i = 0; i < bound.size(); ++i) {
        const Parameter<Into>& parameter = signature.parameter(i);
        converted(parameter.name, bound[i].get(),
                  [&](PyObject* argument) { parameter.store(into, argument); });
    }
    return into;
}

// Arguments of a constructor: a tuple and a dict. The dict's items are copied into a new list
// first, so no borrowed reference into a dict that another thread may change is ever held.
template <typename Into>
Into call_arguments(const Signature<Into>& signature, PyObject* args, PyObject* kwargs) {
    std::vector<PyObject*> positional(static_cast<std::size_t>(PyTuple_GET_SIZE(args)));
    for (std::size_t i = 0; i < positional.size(); ++i) {
        positional[i] = PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i));
    }
    Ref items;
    std::vector<std::pair<PyObject*, PyObject*>> keywords;
    if (kwargs != nullptr) {
        items = checked(PyDict_Items(kwargs));
        const Py_ssize_t count = PyList_GET_SIZE(items.get());
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* item = PyList_GET_ITEM(items.get(), i);  // a tuple owned by our own list
            keywords.emplace_back(PyTuple_GET_ITEM(item, 0), PyTuple_GET_ITEM(item, 1));
        }
    }
    return converted_arguments(signature, bind_arguments(signature, positional, keywords));
}

// Arguments of a vectorcall method: values in an array, keyword names in an immutable tuple.
template <typename Into>
Into fastcall_arguments(const Signature<Into>& signature, PyObject* const* args, Py_ssize_t nargsf,
                        PyObject* kwnames) {
    const auto count = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    std::vector<std::pair<PyObject*, PyObject*>> keywords;
    if (kwnames != nullptr) {
        const Py_ssize_t named = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < named; ++i) {
            keywords.emplace_back(PyTuple_GET_ITEM(kwnames, i),
                                  args[count + static_cast<std::size_t>(i)]);
        }
    }
    return converted_arguments(
        signature, bind_arguments(signature, std::span<PyObject* const>(args, count), keywords));
}

// ---------------------------------------------------------------------------------------------
// Fields

template <typename>
struct MemberPointer;

template <typename Class, typename Value>
struct MemberPointer<Value Class::*> {
    using Owner = Class;
};

// A chain of members from a record to one of its fields, as in &A::b, &B::c for a.b.c.
template <auto First, auto... Rest>
struct FieldPath {
    using Owner = typename MemberPointer<decltype(First)>::Owner;

    static auto& in(Owner& record) {
        if constexpr (sizeof...(Rest) == 0) {
            return record.*First;
        } else {
            return FieldPath<Rest...>::in(record.*First);
        }
    }
};

template <auto... Path>
using FieldType = std::remove_reference_t<decltype(FieldPath<Path...>::in(
    std::declval<typename FieldPath<Path...>::Owner&>()))>;

// An argument converted as the type of the field it becomes says, by the conversions of single
// values; a field holding a record of one of this module's classes takes a copy of the record of
// an instance of that class.
template <typename Value>
Value to_field_value(PyObject* argument) {
    if constexpr (std::is_same_v<Value, float>) {
        return to_float32(argument);
    } else if constexpr (std::is_same_v<Value, double>) {
        return to_float64(argument);
    } else if constexpr (std::is_same_v<Value, std::int32_t>) {
        return to_int32(argument);
    } else if constexpr (std::is_same_v<Value, std::vector<std::int32_t>>) {
        return to_int32_list(argument);
    } else if constexpr (std::is_same_v<Value, std::vector<korvex::input::Segment>>) {
        // Each segment is copied while the iteration still holds its item: a sequence may hand
        // out objects that live no longer than that.
        return to_list(argument, "FaultSegment", copied_record<korvex::input::Segment>);
    } else {
        return copied_record<Value>(argument);
    }
}

template <auto... Path>
void store_field(typename FieldPath<Path...>::Owner& into, PyObject* argument) {
    FieldPath<Path...>::in(into) = to_field_value<FieldType<Path...>>(argument);
}

// A parameter whose argument becomes the field at the end of `Path`.
template <auto... Path>
Parameter<typename FieldPath<Path...>::Owner> field(const char* name) {
    return {name, store_field<Path...>};
}

// ---------------------------------------------------------------------------------------------
// Columns: array arguments that each give one field of every row of a table

// Arrays of `Dimensions` dimensions that each give one field of every row of a table, copied
// when converted. Their shapes and layout are kept for the checks that follow the conversions.
template <typename RowType, int Dimensions>
struct ArrayColumns {
    using Row = RowType;
    static constexpr int dimensions = Dimensions;

    std::vector<Row> rows;  // as many as the largest array has elements; the others leave zeros
    std::vector<std::array<std::size_t, Dimensions>> shapes;  // of each array, in signature order
    bool all_laid_out_in_place = true;
};

template <auto Table, auto... Path>
void store_column(typename MemberPointer<decltype(Table)>::Owner& into, PyObject* argument) {
    auto& table = into.*Table;
    constexpr int dimensions = std::remove_reference_t<decltype(table)>::dimensions;
    using Element = FieldType<Path...>;
    const ArrayElements array = to_array(argument, dimensions, element_type_of<Element>());
    if constexpr (dimensions == 1) {
        table.shapes.push_back({array.cols});
    } else {
        table.shapes.push_back({array.rows, array.cols});
    }
    table.all_laid_out_in_place = table.all_laid_out_in_place && array.laid_out_in_place;
    if (table.rows.size() < array.size()) table.rows.resize(array.size());
    for_each_element<Element>(array, [&](std::size_t k, Element value) {
        FieldPath<Path...>::in(table.rows[k]) = value;
    });
}

// A parameter whose argument is an array holding, element by element in row-major order, the
// field at the end of `Path` of every row of the table `Table`.
template <auto Table, auto... Path>
Parameter<typename MemberPointer<decltype(Table)>::Owner> column(const char* name) {
    return {name, store_column<Table, Path...>};
}

// Lengths of one-dimensional columns, in signature order, for messages.
template <typename Row>
std::vector<std::size_t> lengths_of(const ArrayColumns<Row, 1>& columns) {
    std::vector<std::size_t> lengths;
    for (const auto& shape : columns.shapes) lengths.push_back(shape[0]);
    return lengths;
}

// One-dimensional array arguments must each be one contiguous, aligned block; any that is not is
// refused once every argument has been converted.
template <typename Row>
void require_laid_out_in_place(const ArrayColumns<Row, 1>& columns) {
    if (!columns.all_laid_out_in_place) {
        raise(PyExc_TypeError, "The given array is not contiguous or is misaligned.");
    }
}

// Stations that were not given in full are refused rather than read as silent zeros. Every
// parameter of `signature` is one of the columns, so the message names them all.
template <typename Into, typename Row>
void require_one_entry_per_station(const Signature<Into>& signature,
                                   const ArrayColumns<Row, 1>& columns) {
    const std::vector<std::size_t> lengths = lengths_of(columns);
    if (std::ranges::all_of(lengths, [&](std::size_t length) { return length == lengths[0]; })) {
        return;
    }
    std::string names;
    for (std::size_t i = 0; i < signature.size(); ++i) {
        if (i > 0) names += i + 1 == signature.size() ? " and " : ", ";
        names += signature.parameter(i).name;
    }
    raise(PyExc_ValueError, names + " must have one entry per station; got lengths " +
                                korvex::message::length_list(lengths));
}

}  // namespace binding
