; The story: a short visual novel over the demo's pictures, run by init.asm with
; _gosub_text. A message window at the bottom of the main window shows pages of text at
; a reading speed; a click or Return turns the page. A choice of three places branches,
; one page is written in columns, and the last page is smoothed text in a true-colour
; window. Each part below is a labelled scene; the pages share one page turn (next_page).
; The scene being read is in v[30], so that a saved game comes back to it (title.asm and
; menu.asm); the player's name is string variable 10. The speed and the automatic page
; turn are the player's settings (v[1100], v[1101], see menu.asm).
;
; The stage: the dusk picture (kept in slot 2 by init.asm) on a dark ground, kept whole
; in the hidden slot 5 so that windows over it can be taken away again.
        _delete_window 1
        _delete_window 3
        _set_text_area 0, 0, 0, 800, 572
        _set_clear_color 0, 10
        _clear_text_area 0
        copy 0, -1, 2, 0, 0, 320, 240, 0, 240, 40
        _create_window 5, 0, 0, 0, 800, 600, 0, 0
        copy 0, -1, 0, 0, 0, 800, 572, 5, 0, 0
        ; window colours in entries the dusk picture leaves free (230-245), and the choice's
        ; highlighted and pressed looks in them
        _set_palette_rgb_nodraw 230, 16, 22, 52
        _set_palette_rgb_nodraw 231, 150, 160, 210
        _set_palette_rgb_nodraw 232, 255, 250, 235
        _set_palette_rgb_nodraw 233, 60, 80, 150
        _set_palette_rgb 234, 255, 220, 110
        let v[1009], 232
        let v[1010], 230
        let v[1011], 233
        let v[1013], 234
        let v[1014], 230
        let v[1015], 233
        _create_select_surfaces 8
        _set_mes_font 24
        if_goto gothic, v[1106] == 0
        _set_mes_font_face "ＭＳ 明朝"
gothic: let v[1023], (9 - v[1100]) * (v[1100] < 8)
        gosub window
        ; saving is possible from here on; a loaded game goes on at its scene
        _menu_enable 1, 0, 0
        if_goto scene2, v[30] == 2
        if_goto scene3, v[30] == 3
        if_goto scene4, v[30] == 4
        if_goto scene5, v[30] == 5

; Scene 1: the harbour. The first line ends on "、" where the line is full: it hangs in
; the margin instead of starting the next line.
        let v[30], 1
        _mes 0, "夕暮れの港町に、汽笛が低く響いた。長い旅を終えて、船がゆっくりと岸壁へ近づいてくる。"
        gosub next_page
; Scene 2: a quotation. After "「" the lines of the quotation start behind the bracket;
; "-" starts the next line at the area's left again. The name is the player's.
scene2: let v[30], 2
        _mes 0, "「ただいま、$S10。この町の夕日は、十年前と少しも変わらないね。あの坂の上の灯台も、まだ光っているかな」-彼女はそう言って、小さく笑った。"
        gosub next_page

; Scene 3: a choice of three places, in the message window; each has a page of its own.
scene3: let v[30], 3
        _mes 0, "さて、どこへ行こうか。"
        _clear_select
        _add_select_text 1, "　灯台へ登る"
        _add_select_text 2, "　市場を歩く"
        _add_select_text 3, "　港で船を見送る"
        let v[20], 1
        Select v[20], 3, 0, 64, 464, 672, 78
        _dsound_load 2, "CLICK.WAV", 2
        _dsound_play 2, 0, 0
        _text_home_clear 0
        if_goto market, v[20] == 2
        if_goto ships, v[20] == 3
        _mes 0, "坂道を登りきると、灯台の光が暗い海を白く照らしていた。"
        goto chosen
market: _mes 0, "市場には、干した魚と焼きたての饅頭の匂いが漂っていた。"
        goto chosen
ships:  _mes 0, "最後の船が、長い汽笛を残して沖へ消えていった。"
chosen: gosub next_page

; Scene 4: night, written in columns from right to left in a panel beside the picture.
scene4: let v[30], 4
        copy 0, -1, 5, 0, 0, 800, 572, 0, 0, 0
        cls 0, 230, 0, 590, 40, 170, 300
        _polyline 0, 231, 590, 40, 759, 40, 759, 339, 590, 339, 590, 40
        _set_vertical 1
        _set_text_area 0, 604, 52, 142, 278
        _set_clear_color 0, 230
        ; the page-wait cursor in the panel's bottom corner while the page is in it
        let v[40], 738
        let v[41], 318
        gosub icon_at
        _mes 0, "夜が更けて、港の灯がひとつずつ消えていく。波の音だけが、いつまでも続いていた。"
        gosub next_page
        let v[40], 736
        let v[41], 536
        gosub icon_at
        _set_vertical 0
        copy 0, -1, 5, 0, 0, 800, 572, 0, 0, 0

; Scene 5: smoothed text. A true-colour window over the message window; the message font
; drawn at twice its size and blended down (kind 2), in a light colour with a shadow only.
scene5: let v[30], 5
        _create_window_z 4, 1, 4, 40, 400, 720, 150, 0, 0
        _change_color 4, 24
        _set_text_area 4, 0, 0, 720, 150
        _set_clear_color 4, 0x502814
        _clear_text_area 4
        _set_mes_font 24, 2
        let v[1017], 232
        let v[1020], 2
        _set_text_area 4, 24, 18, 672, 114
        _set_clear_color 4, 0x502814
        _mes 4, "朝。この滑らかな文字は、二十四ビットの窓に、縁をぼかして描かれている。-物語はここでおしまい。ありがとう。"
        _mes_wait 4
        _delete_window 4
        let v[1017], 255
        let v[1020], 3
        _set_mes_font 16
        ; the story is over: nothing more to save
        let v[30], 0
        _menu_enable 1, 0, 1
        _return_text

; The message window: a dark box with a light frame at the bottom, over the picture.
window: _gosub_text "SPRITES.SO4"  ; the chip frame, the wait cursor, the ball
        cls 0, 230, 0, 40, 420, 720, 140
        _polyline 0, 231, 40, 420, 759, 420, 759, 559, 40, 559, 40, 420
        _set_text_area 0, 64, 436, 672, 108
        _set_clear_color 0, 230
        _set_hang_margin 0, 26
        _set_indent_char 0, "「"
        return

; The end of a page: wait for a click or Return (or, with the automatic page turn on,
; for its seconds), then clear the text.
; Animation record 1, the page-wait cursor (sprites.asm makes it), at (v[40], v[41]):
; what lies there is kept in slot 7 and put back when the wait ends.
icon_at:
        _set_anime_data 1, 0, -8, 0, -1, 0, v[40], v[41], 16, 16, 7, 0, 0, 0, 0, v[40], v[41], 1, -2, 4
        _set_anime_data 1, 18, -4, 0, -1, 7, 0, 0, 16, 16, 0, v[40], v[41], -2, 4, -3, 0
        _wait_icon_restore 1, 7, 0, 0, 16, 16, 0, v[40], v[41]
        return

next_page:
        if_goto auto_page, v[1101] > 0
        _mes_wait 0
        _text_home_clear 0
        return
auto_page:
        _wait_time (v[1101] + v[1109]) * 1000
        _text_home_clear 0
        return
