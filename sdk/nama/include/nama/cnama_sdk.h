// The beauty-filter SDK as the kit calls it. Items are made from a bundle file's bytes and render
// I420 frames in place. Creating and rendering need an OpenGL context current on the calling
// thread; parameters may be set from any thread.
#pragma once

// The frame format of fuRenderItemsEx2: planar I420 (Y, then U and V at half size) in one buffer.
#define FU_FORMAT_I420_BUFFER 13

#ifdef __cplusplus
extern "C" {
#endif

// An item handle (1 and up), or 0 when the bytes are no bundle or no context is current.
int fuCreateItemFromPackage(void* data, int size);

// Parameters of a beauty item, all 0 at creation: "filter_level" (share of smoothing, 0 to 1),
// "blur_level" (smoothing radius in pixels), "color_level" (brightening, 0 to 1), "red_level"
// (rosy tint, 0 to 1), "eye_bright" (kept, no effect without face tracking). 1 on success, 0 for
// an unknown item or name or a value that is not a finite number.
int fuItemSetParamd(int item, const char* name, double value);

// Renders the items in order over the `in_ptr` frame into `out_ptr` (the same buffer renders in
// place). Both formats must be FU_FORMAT_I420_BUFFER. `frame_id`, `flags` and `masks` are
// accepted and unused. 1 on success; 0 (the output untouched) without a current context, for a
// bad format, size or buffer, or an unknown item.
int fuRenderItemsEx2(int out_format, void* out_ptr, int in_format, void* in_ptr, int width,
                     int height, int frame_id, int* items, int item_count, int flags, void* masks);

// Teardown, on the rendering thread: the items go, then the GL resources, then the library's
// data; a later fuCreateItemFromPackage starts afresh.
void fuDestroyAllItems(void);
void fuOnDeviceLost(void);
void fuDestroyLibData(void);

#ifdef __cplusplus
}
#endif
