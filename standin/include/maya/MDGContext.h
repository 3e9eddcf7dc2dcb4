#ifndef STANDIN_MDGCONTEXT_H
#define STANDIN_MDGCONTEXT_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

// The context of an evaluation. The host evaluates in the normal context only.
class MDGContext {
public:
    MDGContext();
    MDGContext(const MDGContext& other);
    ~MDGContext();
    MDGContext& operator=(const MDGContext& other);

    bool isNormal(MStatus* ReturnStatus = NULL) const;

    static MDGContext fsNormal;

private:
    friend struct standin::detail::Access;
    int fImpl;
};

#endif
