/*
 * Defines the plug-in export macro, small fixed-size float, double and int array types, the MSpace
 * coordinate-space enum, and the function pointer types for creators, syntax creators and
 * initialise functions.
 */
#ifndef STANDIN_MTYPES_H
#define STANDIN_MTYPES_H

#include <maya/MApiNamespace.h>

#ifndef PLUGIN_EXPORT
/* Gives entry points C linkage and default visibility, so they are found by unmangled name even in
   a build with hidden visibility. A build may define PLUGIN_EXPORT first to replace this. */
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

typedef float float2[2];
typedef float float3[3];
typedef double double2[2];
typedef double double3[3];
typedef int int2[2];
typedef int int3[3];

class MSpace {
public:
    enum Space {
        kInvalid = 0,
        kTransform = 1,
        kPreTransform = 2,
        /* An alias: kObject and kPreTransform are both 2. */
        kObject = kPreTransform,
        kPostTransform = 3,
        kWorld = 4,
        kLast = 5
    };
};

typedef void* (*MCreatorFunction)();
typedef MSyntax (*MCreateSyntaxFunction)();
typedef MStatus (*MInitializeFunction)();

#endif
