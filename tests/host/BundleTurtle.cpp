/*
 * Loads one LV2 bundle into a private lilv world and answers questions about a single plugin from
 * the bundle's RDF data. Construction does all the loading; later calls only query that world.
 * Parameters and the description are looked up by plugin URI, while the author details go through
 * the plugin handle and need it to be non-null. Results are copied into JUCE strings and doubles,
 * so they stay valid after the lilv nodes are freed.
 */
#include "BundleTurtle.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>

#include <cmath>

namespace
{
// Nodes come from lilv's C allocator, so the smart pointers must release them with lilv's own
// functions, not delete.
struct NodeFree
{
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
struct NodesFree
{
    void operator()(LilvNodes* nodes) const { lilv_nodes_free(nodes); }
};
using Node = std::unique_ptr<LilvNode, NodeFree>;
using Nodes = std::unique_ptr<LilvNodes, NodesFree>;

juce::String textOf(const Node& node)
{
    return node == nullptr ? juce::String() : juce::String::fromUTF8(lilv_node_as_string(node.get()));
}

// NaN marks a missing or non-numeric value, which keeps it distinct from a real 0. Integer
// literals count as numbers: a minimum written as 1 gives 1.0.
double numberOf(const Node& node)
{
    if (node == nullptr || !(lilv_node_is_float(node.get()) || lilv_node_is_int(node.get())))
        return std::nan("");
    return static_cast<double>(lilv_node_as_float(node.get()));
}
} // namespace

struct BundleTurtle::Lilv
{
    Lilv(const juce::File& bundle, const juce::String& uri)
    {
        // The slash is needed because lilv expects a bundle URI to name a directory.
        const Node bundleUri{lilv_new_file_uri(world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8())};
        lilv_world_load_bundle(world, bundleUri.get());
        pluginUri.reset(lilv_new_uri(world, uri.toRawUTF8()));
        lilv_world_load_resource(world, pluginUri.get()); // the data files the manifest points to
        // Null when the loaded bundle does not declare this URI.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri.get());
    }

    ~Lilv()
    {
        // Members are destroyed after this body runs, so the node is released by hand while its
        // world still exists.
        pluginUri.reset();
        lilv_world_free(world);
    }

    Node uri(const char* text) const { return Node{lilv_new_uri(world, text)}; }

    Node get(const LilvNode* subject, const char* predicate) const
    {
        return Node{lilv_world_get(world, subject, uri(predicate).get(), nullptr)};
    }

    Nodes all(const LilvNode* subject, const char* predicate) const
    {
        return Nodes{lilv_world_find_nodes(world, subject, uri(predicate).get(), nullptr)};
    }

    // The object is matched as a URI, so a literal with the same text does not count.
    bool has(const LilvNode* subject, const char* predicate, const char* object) const
    {
        return lilv_world_ask(world, subject, uri(predicate).get(), uri(object).get());
    }

    BundleTurtle::Parameter parameter(const LilvNode* node) const
    {
        BundleTurtle::Parameter p;
        p.uri = juce::String::fromUTF8(lilv_node_as_uri(node));
        p.name = textOf(get(node, LILV_NS_RDFS "label"));
        p.minimum = numberOf(get(node, LV2_CORE__minimum));
        p.maximum = numberOf(get(node, LV2_CORE__maximum));
        p.enumeration = has(node, LV2_CORE__portProperty, LV2_CORE__enumeration);
        p.toggled = has(node, LV2_CORE__portProperty, LV2_CORE__toggled);
        const auto points = all(node, LV2_CORE__scalePoint);
        LILV_FOREACH(nodes, i, points.get())
        {
            // Borrowed from the collection, so it is not wrapped in an owning Node.
            const auto* point = lilv_nodes_get(points.get(), i);
            p.scalePoints.push_back(
                {textOf(get(point, LILV_NS_RDFS "label")), numberOf(get(point, LILV_NS_RDF "value"))});
        }
        return p;
    }

    LilvWorld* const world = lilv_world_new();
    Node pluginUri;
    const LilvPlugin* plugin = nullptr; // owned by the world
};

BundleTurtle::BundleTurtle(const juce::File& bundle, const juce::String& pluginUri)
    : lilv(std::make_unique<Lilv>(bundle, pluginUri))
{
}

BundleTurtle::~BundleTurtle() = default;

bool BundleTurtle::hasPlugin() const
{
    return lilv->plugin != nullptr;
}

std::vector<BundleTurtle::Parameter> BundleTurtle::parameters() const
{
    std::vector<Parameter> result;
    const auto writable = lilv->all(lilv->pluginUri.get(), LV2_PATCH__writable);
    LILV_FOREACH(nodes, i, writable.get())
    result.push_back(lilv->parameter(lilv_nodes_get(writable.get(), i)));
    return result;
}

juce::String BundleTurtle::description() const
{
    return textOf(lilv->get(lilv->pluginUri.get(), LILV_NS_DOAP "description"));
}

juce::String BundleTurtle::authorName() const
{
    // The lilv call needs a real plugin, hence the check first; the node it returns belongs to the
    // caller and is freed by the wrapper.
    return hasPlugin() ? textOf(Node{lilv_plugin_get_author_name(lilv->plugin)}) : juce::String();
}

juce::String BundleTurtle::authorHomepage() const
{
    return hasPlugin() ? textOf(Node{lilv_plugin_get_author_homepage(lilv->plugin)}) : juce::String();
}

juce::String BundleTurtle::authorEmail() const
{
    return hasPlugin() ? textOf(Node{lilv_plugin_get_author_email(lilv->plugin)}) : juce::String();
}
