#pragma once

// Gradient noise on an integer lattice that wraps every 256 units. The tables
// are drawn from the shared CrtRand state; one set for the whole process.

// (Re)builds the tables from CrtRand's current state.
void BuildNoiseTables();
// Noise at (p[0], p[1]), roughly in [-1, 1] and 0 at every lattice point;
// builds the tables first when they are not yet built. Coordinates must stay
// above -4096.
float SampleNoise2D(const float* p);
