// Host parameters of the quick-start layer: a ranged float, an option list
// and a text. The value is what the host last set, unchanged; an option's
// value is its element index.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "sdk/FFGLTypes.h"

namespace ffglqs {

class Param {
public:
    virtual ~Param() = default;

    const std::string& GetName() const { return name_; }
    const std::string& GetDisplayName() const { return displayName_; }
    void SetDisplayName(std::string displayName) { displayName_ = std::move(displayName); }
    const std::string& GetGroup() const { return group_; }
    FFUInt32 GetType() const { return type_; }
    bool IsTextual() const { return type_ == ffgl::kTypeText || type_ == ffgl::kTypeFile; }

    // A host may set values from a thread of its own while a frame reads
    // them: each read gets the old value or the new one, whole.
    float GetValue() const { return value_.load(std::memory_order_relaxed); }
    void SetValue(float value) { value_.store(value, std::memory_order_relaxed); }
    float GetDefault() const { return default_; }

    const std::string& GetText() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    const std::string& GetDefaultText() const { return defaultText_; }

    // The range the parameter was made with; 0 to 1 when it has none.
    virtual float GetRangeMin() const { return 0.0f; }
    virtual float GetRangeMax() const { return 1.0f; }

    // Option elements; a parameter without elements has none.
    virtual size_t GetNumElements() const { return 0; }
    virtual const std::string* GetElementName(size_t) const { return nullptr; }
    virtual bool GetElementValue(size_t, float&) const { return false; }
    virtual bool SetElementValue(size_t, float) { return false; }

protected:
    Param(std::string name, FFUInt32 type, float defaultValue);
    Param(std::string name, FFUInt32 type, std::string defaultText);

private:
    std::string name_;
    std::string displayName_;
    std::string group_;
    FFUInt32 type_;
    float default_ = 0.0f;
    std::atomic<float> value_{0.0f};
    std::string defaultText_;
    std::string text_;
};

struct Range {
    float min;
    float max;
};

class ParamRange : public Param {
public:
    static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue, Range range);
    float GetRangeMin() const override { return range_.min; }
    float GetRangeMax() const override { return range_.max; }

protected:
    ParamRange(std::string name, float defaultValue, Range range);

private:
    Range range_;
};

class ParamOption : public Param {
public:
    struct Option {
        std::string name;
        float value;
    };
    // Elements take their index as their value.
    static std::shared_ptr<ParamOption> Create(std::string name, const std::vector<std::string>& labels,
                                               unsigned defaultIndex);

    size_t GetNumElements() const override { return options_.size(); }
    const std::string* GetElementName(size_t index) const override;
    bool GetElementValue(size_t index, float& value) const override;
    bool SetElementValue(size_t index, float value) override;

protected:
    ParamOption(std::string name, std::vector<Option> options, unsigned defaultIndex);

private:
    std::vector<Option> options_;
};


class ParamText : public Param {
public:
    static std::shared_ptr<ParamText> Create(std::string name, std::string defaultText);

protected:
    ParamText(std::string name, std::string defaultText);
};

using ParamVector = std::vector<std::shared_ptr<Param>>;

}  // namespace ffglqs
