# tark_map_page(TEMPLATE OUTPUT): a build step that writes the map page TEMPLATE with the
# vendored map library (third_party/leaflet) inlined into OUTPUT. A target of the calling
# folder must depend on OUTPUT.
set(TARK_MAP_PAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/inline_map_page.cmake)
set(TARK_LEAFLET_DIR ${CMAKE_CURRENT_LIST_DIR}/../third_party/leaflet)

function(tark_map_page template output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${template} -DLEAFLET_DIR=${TARK_LEAFLET_DIR}
            -DOUTPUT=${output} -P ${TARK_MAP_PAGE_SCRIPT}
    DEPENDS ${template} ${TARK_LEAFLET_DIR}/leaflet.js ${TARK_LEAFLET_DIR}/leaflet.css
            ${TARK_MAP_PAGE_SCRIPT}
    COMMENT "Writing the map page with the map library inlined"
    VERBATIM)
endfunction()
