#pragma once
#include <cstdint>

#include "engine/kernel/SortedMap.h"

namespace OIS
{
class Effect;
}

// Named, time-varying values that drive a force-feedback effect: every
// frame each variable updates, then the effect's apply function turns the
// values into the effect's parameters.
class Variable
{
public:
    explicit Variable(double initialValue) : InitialValue(initialValue), Value(initialValue) {}
    virtual ~Variable() = default;

    virtual void SetValue(double value) { Value = value; }
    virtual void Update() {}

    double GetValue() const { return Value; }
    double GetInitialValue() const { return InitialValue; }
    void Reset() { SetValue(InitialValue); }

protected:
    double InitialValue;
    double Value;
};

// A value that never changes.
class Constant : public Variable
{
public:
    explicit Constant(double value) : Variable(value) {}
    void SetValue(double) override {}
};

// A value held between a minimum and a maximum.
class LimitedVariable : public Variable
{
public:
    LimitedVariable(double initialValue, double minimum, double maximum)
        : Variable(initialValue), Minimum(minimum), Maximum(maximum)
    {
    }

    void SetValue(double value) override;
    // New limits take hold at the next update or set.
    void SetRange(double minimum, double maximum)
    {
        Minimum = minimum;
        Maximum = maximum;
    }
    double GetMinimum() const { return Minimum; }
    double GetMaximum() const { return Maximum; }

protected:
    double Minimum;
    double Maximum;
};

// A triangle wave between the limits: each update adds the step, and at a
// limit the value stops there and the step turns round.
class TriangleVariable : public LimitedVariable
{
public:
    TriangleVariable(double initialValue, double minimum, double maximum, double step)
        : LimitedVariable(initialValue, minimum, maximum), Step(step)
    {
    }

    void Update() override;
    void SetStep(double step) { Step = step; }
    double GetStep() const { return Step; }

private:
    double Step;
};

// Turns the variables (HashName of the name -> Variable*) into the effect.
using ForceApplyFunction = void (*)(OIS::Effect& effect, const CSortedMap& variables);

// An OIS effect driven by a set of variables.
struct SVariableEffect
{
    OIS::Effect* Effect = nullptr;      // the effect the variables drive
    CSortedMap* Variables = nullptr;    // HashName of the name -> Variable*, not owned
    ForceApplyFunction Apply = nullptr; // writes the values into the effect
    bool Active = false;                // updated each frame while set

    // Every variable's update, then the apply function.
    void Update();
    // Every variable back to its initial value, then the apply function.
    void Reset();
};

// The apply function of the constant force: level = "Force"; envelope attack
// level = |Force x AttackFactor|, fade level = |Force|. Values past what the
// effect's fields hold saturate.
void ApplyForceVariables(OIS::Effect& effect, const CSortedMap& variables);

// The variable of that name in a variable map, null when absent.
Variable* FindForceVariable(const CSortedMap& variables, const char* name);
