// The Quillorine effect: travelling horizontal waves that bend the picture in
// soft bands, with the colour channels split along the bend.
#pragma once

#include "framework/FXBase.h"

class Ovik_Quillorine : public FXBase {
public:
    Ovik_Quillorine();
    ~Ovik_Quillorine() override;
};
