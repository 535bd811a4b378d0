; The movie: a two-second test pattern with a tone (made at build time with the ffmpeg
; command line and kept in the demo archive), played by the movie player in a
; true-colour window over the stage, at the size it was made. A click, Return, Space or
; Escape ends it early; without a movie (a demo built without ffmpeg) the scene is
; skipped. Run by init.asm with _gosub_text.
        _create_window 6, 1, 230, 150, 340, 276, 0, 0
        _change_color 6, 24
        _set_clear_color 6, 0x282828
        _clear_text_area 6
        _text_out 6, 10, 6, 0xF0F0F0, v[13], v[14], "動画（クリックで飛ばせます）"
        _play_movie v[20], "MOVIE.AVI", 6, 10, 26, 320, 240, 0, 1
        if_goto done, v[20] != 0
        _wait_movie_or_click
        _stop_movie
        _wait_time 300
done:   _delete_window 6
        _return_text
