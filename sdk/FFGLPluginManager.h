// The root of the plugin class tree: the parameter table and the input
// counts. The host's plugin-level questions are answered from the prototype's
// table; every instance carries its own copy with its own values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/Params.h"

using FFResult = FFUInt32;

class CFFGLPluginManager {
public:
    virtual ~CFFGLPluginManager() = default;

    size_t GetNumParams() const { return params_.size(); }
    const ffglqs::ParamVector& GetParams() const { return params_; }
    // Null for an index with no parameter.
    ffglqs::Param* GetParamInfo(size_t index) const { return index < params_.size() ? params_[index].get() : nullptr; }
    // The first parameter named exactly `name`, or null.
    ffglqs::Param* FindParam(const std::string& name) const;

    unsigned GetMinInputs() const { return minInputs_; }
    unsigned GetMaxInputs() const { return maxInputs_; }

protected:
    void AppendParam(std::shared_ptr<ffglqs::Param> param) { params_.push_back(std::move(param)); }
    void SetMinInputs(unsigned count) { minInputs_ = count; }
    void SetMaxInputs(unsigned count) { maxInputs_ = count; }

private:
    ffglqs::ParamVector params_;
    unsigned minInputs_ = 0;
    unsigned maxInputs_ = 0;
};
