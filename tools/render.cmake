# Renders the plug-in window in its typical states to PNG files (scripts/render-editor-screenshots.sh).
add_executable(warblo-render-editor ${CMAKE_CURRENT_LIST_DIR}/RenderEditor.cpp)
warblo_use_shared_code(warblo-render-editor)
