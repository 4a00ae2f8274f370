#pragma once

namespace VELMOR
{

class CWorld;
struct SModel;
struct SModelLoadRequest;

// "Cannot open model File": the box of a model file that is missing or empty.
extern const char* const MODEL_FILE_CANNOT_OPEN;

// The library model of the name from the model file at the path, reading
// the file into its library when the library lacks it; a name the library
// has gives a new instance of it without a read. A null name reads the whole
// file and returns null. The request (may be null) receives the model; an
// asynchronous request's load finishes when the read completes, and null is
// returned then. Null also when the file holds no such model.
SModel* LoadModel(const char* modelName, const char* textureSet, CWorld* world, const char* path,
                  SModelLoadRequest* request);

} // namespace VELMOR
