/*
 * Builds the ranged, option and text parameters and answers by-index questions about option
 * elements. Each Create function goes through a protected constructor, which hands the base class
 * a type code and a default that is also the first current value. A bad element index is reported
 * through the return value alone.
 */
#include "sdk/Params.h"

namespace ffglqs {

Param::Param(std::string name, FFUInt32 type, float defaultValue)
    : name_(std::move(name)), displayName_(name_), type_(type), default_(defaultValue), value_(defaultValue) {}

// text_ copies defaultText_ because the argument is already moved from; this relies on
// defaultText_ being declared before text_.
Param::Param(std::string name, FFUInt32 type, std::string defaultText)
    : name_(std::move(name)), displayName_(name_), type_(type), defaultText_(std::move(defaultText)),
      text_(defaultText_) {}

ParamRange::ParamRange(std::string name, float defaultValue, Range range)
    : Param(std::move(name), ffgl::kTypeStandard, defaultValue), range_(range) {}

std::shared_ptr<ParamRange> ParamRange::Create(std::string name, float defaultValue, Range range) {
    // std::make_shared could not reach the protected constructor, so the object is made with new
    // here.
    return std::shared_ptr<ParamRange>(new ParamRange(std::move(name), defaultValue, range));
}

ParamOption::ParamOption(std::string name, std::vector<Option> options, unsigned defaultIndex)
    : Param(std::move(name), ffgl::kTypeOption, float(defaultIndex)), options_(std::move(options)) {}

std::shared_ptr<ParamOption> ParamOption::Create(std::string name, const std::vector<std::string>& labels,
                                                 unsigned defaultIndex) {
    std::vector<Option> options;
    options.reserve(labels.size());
    // Three labels get the values 0, 1 and 2.
    for (size_t i = 0; i < labels.size(); ++i) options.push_back({labels[i], float(i)});
    return std::shared_ptr<ParamOption>(new ParamOption(std::move(name), std::move(options), defaultIndex));
}

const std::string* ParamOption::GetElementName(size_t index) const {
    return index < options_.size() ? &options_[index].name : nullptr;
}

// On a bad index `value` keeps what the caller had in it.
bool ParamOption::GetElementValue(size_t index, float& value) const {
    if (index >= options_.size()) return false;
    value = options_[index].value;
    return true;
}

// Changes the element's value, not the parameter's current one.
bool ParamOption::SetElementValue(size_t index, float value) {
    if (index >= options_.size()) return false;
    options_[index].value = value;
    return true;
}

ParamText::ParamText(std::string name, std::string defaultText)
    : Param(std::move(name), ffgl::kTypeText, std::move(defaultText)) {}

std::shared_ptr<ParamText> ParamText::Create(std::string name, std::string defaultText) {
    return std::shared_ptr<ParamText>(new ParamText(std::move(name), std::move(defaultText)));
}

}  // namespace ffglqs
