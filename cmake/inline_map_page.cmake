# Writes the map page with the map library inside it, so that the page needs no file beside
# it and no network to start. Run as
#   cmake -DTEMPLATE=map.html -DLEAFLET_DIR=third_party/leaflet -DOUTPUT=out/map.html -P this
foreach(var TEMPLATE LEAFLET_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "inline_map_page: ${var} is not set")
  endif()
endforeach()

file(READ "${TEMPLATE}" page)
file(READ "${LEAFLET_DIR}/leaflet.js" script)
file(READ "${LEAFLET_DIR}/leaflet.css" style)

# The library goes between script and style tags: text that closed them early would turn the
# rest of the library into page content.
string(TOLOWER "${script}" script_lower)
string(TOLOWER "${style}" style_lower)
string(FIND "${script_lower}" "</script" script_end)
string(FIND "${style_lower}" "</style" style_end)
if(NOT script_end EQUAL -1 OR NOT style_end EQUAL -1)
  message(FATAL_ERROR "inline_map_page: the library text closes its own tag")
endif()

foreach(marker "/*@LEAFLET_CSS@*/" "/*@LEAFLET_JS@*/")
  string(FIND "${page}" "${marker}" first)
  string(FIND "${page}" "${marker}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "inline_map_page: ${TEMPLATE} must hold ${marker} exactly once")
  endif()
endforeach()

string(REPLACE "/*@LEAFLET_CSS@*/" "${style}" page "${page}")
string(REPLACE "/*@LEAFLET_JS@*/" "${script}" page "${page}")

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
file(WRITE "${OUTPUT}.part" "${page}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
