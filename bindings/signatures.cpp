#include "signatures.hpp"

namespace binding {
namespace {

// 'a'; 'a' and 'b'; 'a', 'b', and 'c' -- the way the interpreter lists missing arguments.
std::string quoted_names(const std::vector<const char*>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += names.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == names.size()) text += "and ";
        text += "'";
        text += names[i];
        text += "'";
    }
    return text;
}

}  // namespace

void raise_missing(const std::string& callable, const std::vector<const char*>& names,
                   const char* kind) {
    raise(PyExc_TypeError, callable + " missing " + std::to_string(names.size()) + " required " +
                               kind + " argument" + (names.size() == 1 ? "" : "s") + ": " +
                               quoted_names(names));
}

}  // namespace binding
