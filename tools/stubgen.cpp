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

// What a write of the record accepts, declared inside the board's class under
// a private name: the module has no such attribute, and Python meets the
// record only as what the board's reads return. An opaque record is its
// board's own class; any other record, whatever has its fields as attributes.
template <class Model>
void print_record_type(std::ostream& out, const RecordDef& def) {
  if (def.form == RecordForm::Opaque) {
    out << "    class " << def.stub_type << ":\n        ";
    if (def.doc.empty())
      out << "...\n";
    else
      out << "\"\"\"" << def.doc << "\"\"\"\n";
    return;
  }
  out << "    class " << def.stub_type << "(typing.Protocol):\n";
  out << "        \"\"\"Any object with the attributes";
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    out << (i == 0 ? " " : i + 1 == def.fields.size() ? " and " : ", ") << def.fields[i].name;
  out << " (" << def.doc_word << ").\"\"\"\n";
  // Read-only properties: a plain attribute, a property or a named-tuple
  // field all satisfy one.
  for (const FieldDef& f : def.fields) {
    out << "        @property\n        def " << f.name << "(self) -> ";
    // A class body does not see its enclosing class's names.
    if (f.record)
      out << Model::class_name << "." << f.record->stub_type;
    else
      out << field_type_name(f.type);
    out << ": ...\n";
  }
}

template <class Model>
void print_class(std::ostream& out) {
  out << "\n\nclass " << Model::class_name << ":\n";
  for (const RecordDef* def : records_of<Model>(true)) print_record_type<Model>(out, *def);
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
