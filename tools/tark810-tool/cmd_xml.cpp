/*
 * Parses one XML file and prints the resulting node tree as a single JSON object on standard
 * output, together with how the parse went. Run reads the file, loads it into a root node, writes
 * the outcome and hands the root to WriteNode, which recurses through the children. The static
 * registration at the end enters the command in the table that main searches.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/read_text_file.h"
#include "foundation/xml_node.h"
#include "json_writer.h"
#include "tool_command.h"

namespace {

// Attributes become name and value pairs in an array rather than members of an object, so their
// order and a repeated name survive: a="1" b="2" gives [["a", "1"], ["b", "2"]].
void WriteNode(JsonWriter& json, const XmlNode& node) {
    json.BeginObject();
    json.Key("name").String(node.name);
    json.Key("value").String(node.value);
    json.Key("kind").Int(int64_t(node.kind));
    json.Key("attributes").BeginArray();
    for (const auto& attribute : node.attributes) {
        json.BeginArray().String(attribute->name).String(attribute->value).EndArray();
    }
    json.EndArray();
    json.Key("children").BeginArray();
    for (const auto& child : node.children) {
        WriteNode(json, *child);
    }
    json.EndArray();
    json.EndObject();
}

// Loads a description the way the viewer does and shows the tree it gets, also when the load
// fails part way (the viewer then works with what was parsed).
int Run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return ToolError("usage: xml FILE");
    }
    std::u16string text;
    if (ReadTextFile(args[0], text) == 0) {
        return ToolError("cannot read \"" + args[0] +
                         "\": the file is missing, unreadable or empty.");
    }

    XmlParseOptions options = SystemParseOptions();
    XmlNode root;
    const bool ok = root.Load(text.c_str(), options) != nullptr;

    JsonWriter json;
    json.BeginObject();
    json.Key("ok").Bool(ok);
    json.Key("error");
    if (options.errorOccurred) {
        json.BeginObject();
        json.Key("code").Int(int64_t(options.errorCode));
        json.Key("message").String(options.errorMessage);
        // The error position is a pointer into text, so text must stay unchanged until here. The
        // difference counts UTF-16 units, not bytes: an error at the third unit gives 2.
        json.Key("position").Int(int64_t(options.errorPosition - text.c_str()));
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("root");
    WriteNode(json, root);
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    // A parse error also ends with status 0; a caller has to look at "ok" and "error" in the
    // output.
    return 0;
}

const ToolCommandRegistration registration({
    "xml",
    "xml FILE   load an XML description as the viewer does and print its tree",
    Run,
});

}  // namespace
