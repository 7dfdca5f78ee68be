/*
 * Looks a parameter up by linear scan; the table keeps ownership of the result.
 */
#include "sdk/FFGLPluginManager.h"

ffglqs::Param* CFFGLPluginManager::FindParam(const std::string& name) const {
    for (const std::shared_ptr<ffglqs::Param>& param : params_)
        if (param->GetName() == name) return param.get();
    return nullptr;
}
