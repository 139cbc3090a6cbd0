#include "player/play/usage.h"

namespace player {

const char kUsage[] =
    R"(usage: spectrane-play [CLIP.y4m --rpus FILE] [options]

Plays a clip, or the built-in scene, through the Spectrane plug-in as the Windows video pipeline does.

  CLIP.y4m              4:2:0 video, 8 bits or C420p10; - reads standard input
  --rpus FILE           the clip's RPU list: line n is frame n's RPU in hexadecimal, an empty line none;
                        spectrane-rpus writes one for any clip
  no clip               the built-in 10-bit scene, whose metadata describes each of its frames
  --size WxH            the built-in scene's size (default 1920x1080); a clip has its own
  --frames N            the built-in scene's length (default 120); with a clip, its first N frames
  --output KIND         sdr8 (default), sdr10, pq10, half or half-relative
  --display PEAK,MIN[,RX,RY,GX,GY,BX,BY,WX,WY]
                        the internal display's colour information (default 500,0.05 with P3-D65)
  --profile FILE        the display's ICC profile; its panel tag, when it matches, gives the picture modes
  --lux N               a light sensor with this reading in lux
  --video-processor     a GPU with the vendor's LUT path
  --system-memory       no device manager: plain buffers in and out
  --png FILE            the last frame as a picture
  --raw FILE            every frame in the output's format, rows packed
  --stats               ends standard output with frames=N frame_ms=X cpu_ms=Y
  --verbose             shows the plug-in's console and trace lines
  -h, --help            this text

When an option has an effect:
  --display   shows with pq10, half or half-relative output (and sets the peak a PNG of them is viewed at); an
              SDR output on the internal display aims at the default 300 cd/m2 target, or at the panel of a
              --profile whose panel tag matches
  --lux       only in a picture mode that follows the room's light
  --frames    with a clip, only when the clip is longer

Exit status: 0 when every frame was drawn or some were; 1 when none was, or the plug-in failed; 2 for a bad
argument or file.
)";

} // namespace player
