; Sprites, chips and animations in the demo's story: story.asm's message window calls it
; with _gosub_text "SPRITES.SO4" before it draws the window. It puts a frame of nine
; chips around the window, makes animation record 1 the window's page-wait cursor (a
; keyed sprite that blinks while the story waits for a click) and sends a ball (record 2)
; along a path over the picture, the picture put back from the stage (slot 5) behind it.
        _set_palette_rgb_nodraw 235, 200, 170, 90
        _set_palette_rgb_nodraw 236, 120, 90, 40
        _set_palette_rgb_nodraw 237, 250, 240, 200
        _set_palette_rgb 238, 230, 90, 70
        ; the pieces, drawn into a hidden picture: a corner, a horizontal and a vertical
        ; edge and the centre (8 x 8 each, the centre the window's colour 230); the cursor
        ; and the ball on a transparent 0
        _create_window 6, 0, 0, 0, 64, 32, 0, 0
        cls_nodraw 0, 235, 6, 0, 0, 8, 8
        cls_nodraw 0, 236, 6, 2, 2, 4, 4
        cls_nodraw 0, 230, 6, 8, 0, 24, 8
        cls_nodraw 0, 235, 6, 8, 3, 8, 2
        cls_nodraw 0, 235, 6, 19, 0, 2, 8
        cls_nodraw 0, 0, 6, 0, 16, 32, 16
        _line 6, 237, 3, 20, 12, 20
        _line 6, 237, 4, 21, 11, 21
        _line 6, 237, 5, 22, 10, 22
        _line 6, 237, 6, 23, 9, 23
        _line 6, 237, 7, 24, 8, 24
        cls_nodraw 0, 238, 6, 18, 16, 8, 12
        cls_nodraw 0, 238, 6, 16, 18, 12, 8
        ChipAlloc 4096
        GetChip 6, 0, -1, 0, 0, 8, 8
        GetChip 6, 1, -1, 8, 0, 8, 8
        GetChip 6, 2, -1, 16, 0, 8, 8
        GetChip 6, 3, -1, 24, 0, 8, 8
        SpriteAlloc 4096
        GetSprite08 6, 0, 0, 0, 16, 16, 16
        GetSprite08 6, 1, 0, 16, 16, 12, 12
        _delete_window 6
        ; the frame box: 92 x 20 pieces from (32, 412), a ring of 8 pixels around the window
        _put_chip_frame 0, 32, 412, 92, 20, 0, -1, 1, -1, 0, -1, 2, -1, 3, -1, 2, -1, 0, -1, 1, -1, 0, -1
        ; record 1, the wait icon: keep what lies under the cursor in slot 7, draw the
        ; cursor, put the place back four ticks later, and again; the place is put back
        ; too when the wait ends, so the cursor leaves nothing behind in any scene
        _create_window 7, 0, 0, 0, 16, 16, 0, 0
        _set_anime_data 1, 0, -8, 0, -1, 0, 736, 536, 16, 16, 7, 0, 0, 0, 0, 736, 536, 1, -2, 4
        _set_anime_data 1, 18, -4, 0, -1, 7, 0, 0, 16, 16, 0, 736, 536, -2, 4, -3, 0
        _set_anime_value 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1
        _wait_icon_restore 1, 7, 0, 0, 16, 16, 0, 736, 536
        ; record 2: sixteen places along the path, the old place put back before each paste
        _set_anime_data 2, 0, -4, 0, -1, 5, 262, 94, 12, 12, 0, 262, 94, 1, 0, 262, 70, 1, -2, 1
        _set_anime_data 2, 18, -4, 0, -1, 5, 262, 70, 12, 12, 0, 262, 70, 1, 0, 296, 82, 1, -2, 1
        _set_anime_data 2, 36, -4, 0, -1, 5, 296, 82, 12, 12, 0, 296, 82, 1, 0, 330, 88, 1, -2, 1
        _set_anime_data 2, 54, -4, 0, -1, 5, 330, 88, 12, 12, 0, 330, 88, 1, 0, 364, 82, 1, -2, 1
        _set_anime_data 2, 72, -4, 0, -1, 5, 364, 82, 12, 12, 0, 364, 82, 1, 0, 398, 70, 1, -2, 1
        _set_anime_data 2, 90, -4, 0, -1, 5, 398, 70, 12, 12, 0, 398, 70, 1, 0, 432, 57, 1, -2, 1
        _set_anime_data 2, 108, -4, 0, -1, 5, 432, 57, 12, 12, 0, 432, 57, 1, 0, 466, 52, 1, -2, 1
        _set_anime_data 2, 126, -4, 0, -1, 5, 466, 52, 12, 12, 0, 466, 52, 1, 0, 500, 57, 1, -2, 1
        _set_anime_data 2, 144, -4, 0, -1, 5, 500, 57, 12, 12, 0, 500, 57, 1, 0, 500, 81, 1, -2, 1
        _set_anime_data 2, 162, -4, 0, -1, 5, 500, 81, 12, 12, 0, 500, 81, 1, 0, 466, 76, 1, -2, 1
        _set_anime_data 2, 180, -4, 0, -1, 5, 466, 76, 12, 12, 0, 466, 76, 1, 0, 432, 81, 1, -2, 1
        _set_anime_data 2, 198, -4, 0, -1, 5, 432, 81, 12, 12, 0, 432, 81, 1, 0, 398, 94, 1, -2, 1
        _set_anime_data 2, 216, -4, 0, -1, 5, 398, 94, 12, 12, 0, 398, 94, 1, 0, 364, 106, 1, -2, 1
        _set_anime_data 2, 234, -4, 0, -1, 5, 364, 106, 12, 12, 0, 364, 106, 1, 0, 330, 112, 1, -2, 1
        _set_anime_data 2, 252, -4, 0, -1, 5, 330, 112, 12, 12, 0, 330, 112, 1, 0, 296, 106, 1, -2, 1
        _set_anime_data 2, 270, -4, 0, -1, 5, 296, 106, 12, 12, 0, 296, 106, 1, 0, 262, 94, 1, -2, 1
        _set_anime_data 2, 288, -3, 0
        _set_anime_value 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1
        _anime_on
        _anime 2, 1, 0, 0
        _return_text
