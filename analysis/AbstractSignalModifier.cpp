// Something that changes one block in place.
#include "analysis/AbstractSignalModifier.h"

AbstractSignalModifier::~AbstractSignalModifier() = default;
