// Something that changes one block in place.
#pragma once

#include "core/Signal.h"

class AbstractSignalModifier
{
public:
    virtual ~AbstractSignalModifier();
    /// Processes Signal::size samples of block in place.
    virtual void process(Signal& block) = 0;
};
