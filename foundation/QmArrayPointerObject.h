// The polymorphic base of objects that the library holds by pointer and deletes through the base
// (strings; field and flag-type descriptors). It holds nothing.
#pragma once

class QmArrayPointerObject {
public:
    virtual ~QmArrayPointerObject() = default;
};
