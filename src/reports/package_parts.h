#pragma once

#include <string>
#include <string_view>

// Relationships and content types of an Open Packaging package, read and extended as text.
// Part names are without the leading slash, as zip entries name them ("xl/workbook.xml").

// "xl/worksheets/sheet1.xml" -> "xl/worksheets/_rels/sheet1.xml.rels"; "" -> "_rels/.rels".
std::string RelationshipsPartOf(std::string_view part);
// A relationship target resolved against the folder of its source part, with "." and ".."
// steps removed; empty when it climbs out of the package or is an external address.
std::string ResolvePartTarget(std::string_view sourcePart, std::string_view target);
// The target of the relationship with that id, or of the first one whose type ends in
// `typeSuffix` ("/officeDocument"); false when the relationships have none.
bool FindRelationshipById(std::string_view rels, std::string_view id, std::string& target);
bool FindRelationshipByType(std::string_view rels, std::string_view typeSuffix,
                            std::string& target);
// Adds a relationship (creating the relationships part when `rels` is empty) and returns its
// new id, or empty when `rels` is malformed.
std::string AddRelationship(std::string& rels, std::string_view type, std::string_view target);
// Makes sure the content types hold a default for the extension and an override for the part.
bool AddDefaultContentType(std::string& types, std::string_view extension,
                           std::string_view contentType);
bool AddOverrideContentType(std::string& types, std::string_view partName,
                            std::string_view contentType);
