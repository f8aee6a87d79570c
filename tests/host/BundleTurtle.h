// The built LV2 bundle's Turtle as a generic LV2 host reads it: through lilv (the copy that JUCE's
// LV2 host compiles in), in a lilv world that holds only this bundle, so an installed copy of the
// plug-in cannot answer in its place.
//
// Threads: one thread at a time; each object owns its lilv world.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class BundleTurtle
{
public:
    struct ScalePoint
    {
        juce::String label;
        double value = 0.0;
    };

    struct Parameter
    {
        juce::String uri, name;
        double minimum = 0.0, maximum = 0.0;
        bool enumeration = false, toggled = false;
        std::vector<ScalePoint> scalePoints; // in no particular order: RDF keeps none

        // A named choice: a host offers its scale points' labels and sends their values.
        bool isChoice() const { return enumeration && !toggled; }
    };

    BundleTurtle(const juce::File& bundle, const juce::String& pluginUri);
    ~BundleTurtle();

    bool hasPlugin() const;
    std::vector<Parameter> parameters() const; // the plug-in's patch:writable parameters
    juce::String description() const;
    juce::String authorName() const;
    juce::String authorHomepage() const; // as lilv resolves it: an empty URI becomes the file's own
    juce::String authorEmail() const;

private:
    struct Lilv;
    std::unique_ptr<Lilv> lilv;
};
