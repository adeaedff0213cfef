// Writes kestrix.pyi from the same register tables and method descriptions the
// extension registers, so the stubs cannot drift from the module.
#include <iostream>
#include <string>
#include <vector>

#include "servo/models.hpp"

using namespace kestrix;

namespace {

std::string params_text(std::span<const Param> params) {
  std::string s;
  for (const Param& p : params) {
    s += ", ";
    s.append(p.name).append(": ").append(p.type);
    if (!p.default_text.empty()) s.append(" = ").append(p.default_text);
  }
  return s;
}

template <class Model>
void print_class(std::ostream& out) {
  const std::vector<ClassInfo> classes = describe_classes<Model>();
  out << "\n\nclass " << classes[0].name << ":\n";
  if (!classes[0].doc.empty()) out << "    \"\"\"" << classes[0].doc << "\"\"\"\n";
  // A board's value classes are no module attributes: Python meets them only
  // as what the board's reads return. Declared inside the board's class, they
  // name nothing the module lacks, and the board's signatures still find them.
  for (std::size_t i = 1; i < classes.size(); ++i) {
    out << "    class " << classes[i].name << ":\n        ";
    if (classes[i].doc.empty())
      out << "...\n";
    else
      out << "\"\"\"" << classes[i].doc << "\"\"\"\n";
  }
  out << "    def __new__(cls" << params_text(signatures::constructor) << ") -> "
      << Model::class_name << ": ...\n";
  for (const MethodInfo& m : describe_methods<Model>())
    out << "    def " << m.name << "(self" << params_text(m.params) << ") -> " << m.returns
        << ": ...\n";
}

}  // namespace

int main() {
  std::ostream& out = std::cout;
  out << "# Generated from the register tables at build time; do not edit.\n";
  out << "import typing\n\n";
  out << "__all__ = [";
  bool first = true;
  for_each_model_in_order([&]<class Model>() {
    out << (first ? "" : ", ") << '"' << Model::class_name << '"';
    first = false;
    return true;
  });
  out << "]\n";
  for_each_model_in_order([&]<class Model>() {
    print_class<Model>(out);
    return true;
  });
  return 0;
}
