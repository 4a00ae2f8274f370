#pragma once
// Catalogue cars from a table's lines, for the tests and fuzz targets that
// define races over a catalogue of their own.
#include <cstdint>
#include <cstdio>

#include "game/data/Catalogue.h"
#include "game/data/CatalogueRecords.h"

namespace zvtest
{

struct SCarSpec
{
    const char* Name; // "<Name>.def"
    int32_t Class;
    int32_t Index;
    float Specs;
    int32_t Liveries;
    bool Selectable;
};

// The car in the catalogue and its class's list; false, adding nothing, when
// its name is taken.
inline bool AddCatalogueCar(CCatalogue& catalogue, const SCarSpec& spec)
{
    auto* car = new SCarInfo{};
    std::snprintf(car->FileName, sizeof car->FileName, "%s.def", spec.Name);
    car->Class = spec.Class;
    car->Index = spec.Index;
    car->WeightedSpecs = spec.Specs;
    car->TextureCount = spec.Liveries;
    car->CpuSelectable = spec.Selectable;
    if (!catalogue.Cars.Insert(CarKey(car->FileName), car))
    {
        delete car;
        return false;
    }
    catalogue.CarsByClass[spec.Class].Insert(uint32_t(spec.Index), car);
    return true;
}

} // namespace zvtest
