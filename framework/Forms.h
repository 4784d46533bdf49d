// Window forms of this process whose texts can be translated in place: a
// form lists the text properties of itself and of the components it owns,
// and takes translated values back. Dialog code implements it; the
// translator service reaches a form through a handle.
#pragma once

#include <string>
#include <vector>

class TxQELTranslatableForm {
 public:
  virtual ~TxQELTranslatableForm() = default;

  struct Property {
    std::string Component;  // the form's own name for the form itself
    std::string Name;       // the property, e.g. "Caption"
    std::string Value;
  };
  // The form's name (its first component) and its class.
  virtual std::string FormName() const = 0;
  // Components in order: the form first, then every component it owns,
  // depth first; components inside other forms are not listed.
  virtual std::vector<std::string> Components() const = 0;
  // The string properties of one component.
  virtual std::vector<Property> StringProperties(const std::string& component) const = 0;
  virtual void SetStringProperty(const std::string& component, const std::string& name, const std::string& value) = 0;
  // The stored description of the form in its text form ("object Name:
  // Class" ... "end" blocks with "Name = 'value'" lines); empty when none.
  virtual std::string StoredDescription() const { return {}; }
};
