<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
    <context>
        <name>QObject</name>
        <message>
            <source>Failed</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>All files (*)</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Custom...</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Text colour</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Reset</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Default</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>OK</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Cancel</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Time:    </source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Duration:    </source>
            <translation type="unfinished" />
        </message>
        <message>
            <source> px</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>hours:minutes:seconds.milliseconds</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TDesktopSession</name>
        <message>
            <source>Converting video files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Conversion finished</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>%1 converted, %2 failed</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TEditPreview</name>
        <message>
            <source>Position</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Play (Space)</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Pause (Space)</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TFileList</name>
        <message>
            <source>Source</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Length</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Trimmed Length</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Destination File</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Progress</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TOptionPanel</name>
        <message>
            <source>Video Options</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Audio Options</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Encoder:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Frame Size:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>BitRate (Kbps):</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>FrameRate (Fps):</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Zoom:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>SampleRate (Hz):</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Channel:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Volume:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Default</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Restore the profile's own choices</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Warning</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Frame Size is not a valid value!</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Full Screen</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Letter Box</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Pan and Scan</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Please enter numerical.</source>
            <translation>Please enter a number.</translation>
        </message>
    </context>
    <context>
        <name>kolmo::TPreviewPane</name>
        <message>
            <source>Preview</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Position</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>play</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>pause</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>stop</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>capture image</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Mute</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Volume</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Warning</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TProfileChooser</name>
        <message>
            <source>Choose the output profile</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TRectTracker</name>
        <message>
            <source>Drag to draw the part to keep; drag its handles to resize it, its inside to move it.
Arrow keys move it, Shift+arrow keys resize it.</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TShutdownCountdown</name>
        <message>
            <source>Shut down</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>The conversion has finished.
The computer shuts down in %1 seconds.</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TfmDirectory</name>
        <message>
            <source>Brows</source>
            <translation>Browse</translation>
        </message>
        <message>
            <source>Please select an output directory:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Ok</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Cancel</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Output folder cannot be located in CD-ROM.Please select another folder.</source>
            <translation>The output folder cannot be on a CD-ROM. Please select another folder.</translation>
        </message>
        <message>
            <source>The folder %1 cannot be created: %2</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Nothing can be saved in the folder %1: %2</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TfrmAbout</name>
        <message>
            <source>About</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Version %1</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Built on %1.</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Ok</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TfrmCover</name>
        <message>
            <source>Version</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Starting...</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TfrmCrop</name>
        <message>
            <source>Crop</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Keep the whole picture</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Drag on the picture to draw the part to keep, drag the handles to resize it and its inside to move it. Arrow keys move it, Shift+arrow keys resize it.</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Cut off (source pixels)</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Up:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Down:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Left:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>R&amp;ight:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>The file has no picture to crop.</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Picture: %1 x %2
Kept: %3 x %4</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TfrmFileInfo</name>
        <message>
            <source>File infomation</source>
            <translation>File Information</translation>
        </message>
        <message>
            <source>File Name:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Duration:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Copy</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Copy the whole description</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Ok</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Video </source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Format:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Resloution:</source>
            <translation>Resolution:</translation>
        </message>
        <message>
            <source>Bit Rate:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Frame Rate:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Total Frame:</source>
            <translation>Total Frames:</translation>
        </message>
        <message>
            <source>Audio</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Sample Rate:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Channel:</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TfrmMain</name>
        <message>
            <source>Warning</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Please select a file by clicking the check box!</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>These files convert without their watermark image:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>These files were not converted:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>All Supported Video Formats</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>All Supported Audio Formats</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>AVI files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>MPEG4 files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>MPEG files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>3GP files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Itunes Video files</source>
            <translation>iTunes Video files</translation>
        </message>
        <message>
            <source>Windows Media files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Real Media files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Video CD files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Quick Time files</source>
            <translation>QuickTime files</translation>
        </message>
        <message>
            <source>Flash Video files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Matroska Video files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>MJPEG Video files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Animated GIF files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>H.264/MPEG4 AVC Video files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>DVD video object files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>MPEG-1 Video files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Video Transport Stream files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>TP Video files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Maceomeida Flash files</source>
            <translation>Macromedia Flash files</translation>
        </message>
        <message>
            <source>MP3 Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Advanced Audio Coding files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Monkey's Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Ogg Vorbis Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Windows Media Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>MusePack Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>MPEG Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>MPEG-4 Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Matroska Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>DTS Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Audio Codec 3 files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Speex Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Real Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>MPEG Layer II Compressed Audio files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>These files could not be added:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>The file list of the last run could not be read; the list starts empty.</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Left out of the list, their files have gone: %1</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>S&amp;kin</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Tools</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Preference...</source>
            <translation>&amp;Preferences...</translation>
        </message>
        <message>
            <source>&amp;Help</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Web Site</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Support and Contact</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;About</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Warning - New Version Available for Download.</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Do you want to upgrade to %1 %2 now?</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Add Files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Add files, choose a profile, then Start.</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Add</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Add video or audio files (Ctrl+O)</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Remove</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Remove the selected file (Delete)</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Clear</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Remove every file</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Edit</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Check, uncheck and edit the files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Start</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Convert the checked files (Ctrl+Return)</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Exit</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Close the program (Ctrl+Q)</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Convert the checked files</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Brows</source>
            <translation>Browse</translation>
        </message>
        <message>
            <source>Choose the output folder</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Open</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Show the output folder in the file manager</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Output Format:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Output Folder:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;File</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Add</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Remove</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Clear</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Start</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>E&amp;xit</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Edit</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Check All</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Uncheck All</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Reverse Check</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>C&amp;heck</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>U&amp;ncheck</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Trim</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Crop</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Video Effect &amp;&amp; Water Mark</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Video Infomation</source>
            <translation>Video Information</translation>
        </message>
        <message>
            <source>Do you really want to exit?</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TfrmPreference</name>
        <message>
            <source>Preference</source>
            <translation>Preferences</translation>
        </message>
        <message>
            <source>Keep the file list for the next start</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Default</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Ok</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Cancel</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Snapshot</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Brows</source>
            <translation>&amp;Browse</translation>
        </message>
        <message>
            <source>Choose the snapshot folder</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Open</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Show the snapshot folder in the file manager</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Small Size</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Full Size</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>BMP</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>JPG</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>A higher quality gives better pictures and larger files.</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Snapshot folder:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Snapshot size:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Snapshot format:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Jpg Compression Quality:</source>
            <translation>JPEG Compression Quality:</translation>
        </message>
        <message>
            <source>(The higher the value, the better the image quality.)</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Work priority</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Idle</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Normal</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Lower</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Lowest</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TfrmProgress</name>
        <message>
            <source>Progress</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Current Time:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Length:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>File Size:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Progress:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>File:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Shut down computer after conversion</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Open the output folder after conversion</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Save snapshot picture</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Pause</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Resume</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Cancel</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Warning</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TfrmTrim</name>
        <message>
            <source>Trim</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Position; the orange band is the part to convert</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Select the whole file</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Part to convert</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Set &amp;Start</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Start at the picture on display</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Set &amp;End</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>End at the picture on display</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>The end must come after the start.</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Start:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>End:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Length:</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::TfrmWaterMark</name>
        <message>
            <source>Brightness, contrast, saturation and exposure back to unchanged</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Watermark image</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Image files (*.bmp *.png);;Bitmap files (*.bmp);;All files (*)</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Text</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Text to draw on the video</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Bold</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Italic</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Underline</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Strike out</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Process  Added Text</source>
            <translation>Process Added Text</translation>
        </message>
        <message>
            <source>Draw the text first, so the picture adjustments apply to it too</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Clear Text</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Te&amp;xt:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Font:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Across (%):</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Down (%):</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Image</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>No image</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>&amp;Brows</source>
            <translation>&amp;Browse</translation>
        </message>
        <message>
            <source>Transparent style 1</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Blend the image over the picture by its opacity</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Transparent style 2</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Multiply the picture by the image: white leaves it, black darkens it</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Process  Added Image</source>
            <translation>Process Added Image</translation>
        </message>
        <message>
            <source>Lay the image first, so the picture adjustments apply to it too</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Clear Image</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Image:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Opacity:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Picture</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Brightness:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Contrast:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Saturation:</source>
            <translation type="unfinished" />
        </message>
        <message>
            <source>Exposure:</source>
            <translation type="unfinished" />
        </message>
    </context>
    <context>
        <name>kolmo::Catalogue</name>
        <message>
            <source>General Video formates</source>
            <translation>General Video formats</translation>
        </message>
        <message>
            <source>General Audio formates</source>
            <translation>General Audio formats</translation>
        </message>
        <message>
            <source>Nitendeo WII</source>
            <translation>Nintendo Wii</translation>
        </message>
        <message>
            <source>Microsoft xbox 360</source>
            <translation>Microsoft Xbox 360</translation>
        </message>
        <message>
            <source>Quick Time Video - MOV</source>
            <translation>QuickTime Video - MOV</translation>
        </message>
        <message>
            <source>AAC Advenced Audio Codec (*.aac)</source>
            <translation>AAC Advanced Audio Coding (*.aac)</translation>
        </message>
        <message>
            <source>WMA - Windows Meida Audio (*.wma)</source>
            <translation>WMA - Windows Media Audio (*.wma)</translation>
        </message>
        <message>
            <source>DVD - NTSC MPEG-2 Moive (*.mpg)</source>
            <translation>DVD - NTSC MPEG-2 Movie (*.mpg)</translation>
        </message>
        <message>
            <source>DVD - PAL MPEG-2 Moive (*.mpg)</source>
            <translation>DVD - PAL MPEG-2 Movie (*.mpg)</translation>
        </message>
        <message>
            <source>SVCD - NTSC MPEG-2 Moive (*.mpg)</source>
            <translation>SVCD - NTSC MPEG-2 Movie (*.mpg)</translation>
        </message>
        <message>
            <source>SVCD - PAL MPEG-2 Moive (*.mpg)</source>
            <translation>SVCD - PAL MPEG-2 Movie (*.mpg)</translation>
        </message>
        <message>
            <source>VCD - NTSC MPEG-1 Moive (*.mpg)</source>
            <translation>VCD - NTSC MPEG-1 Movie (*.mpg)</translation>
        </message>
        <message>
            <source>VCD - PAL MPEG-1 Moive (*.mpg)</source>
            <translation>VCD - PAL MPEG-1 Movie (*.mpg)</translation>
        </message>
        <message>
            <source>Creative Zen Vison M Video (*.avi)</source>
            <translation>Creative Zen Vision M Video (*.avi)</translation>
        </message>
        <message>
            <source>Creative Zen Vison Video (*.avi)</source>
            <translation>Creative Zen Vision Video (*.avi)</translation>
        </message>
        <message>
            <source>Creative Zen Vison W Video (*.avi)</source>
            <translation>Creative Zen Vision W Video (*.avi)</translation>
        </message>
        <message>
            <source>Nitendeo Wii AVI Video (*.avi)</source>
            <translation>Nintendo Wii AVI Video (*.avi)</translation>
        </message>
        <message>
            <source>Nitendeo Wii MOV Video (*.mov)</source>
            <translation>Nintendo Wii MOV Video (*.mov)</translation>
        </message>
        <message>
            <source>MOV - Quick Time Video (*.mov)</source>
            <translation>MOV - QuickTime Video (*.mov)</translation>
        </message>
    </context>
</TS>
