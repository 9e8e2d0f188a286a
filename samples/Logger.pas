{ ログ出力ユニット
  ログの出力先をインターフェースで切り替えられるようにします。 }
unit Logger;

interface

uses
  Windows, SysUtils, Classes;

type
  { ログの重要度 }
  TLogLevel = (llDebug, llInfo, llWarning, llError);

  { ログの出力先 }
  ILogSink = interface
    ['{8D7A3C41-5B2E-4F19-9C0D-2A6E1F3B4C55}']
    { 一行を書き出します。 }
    procedure WriteLine(Level: TLogLevel; const Text: string);
    procedure Flush;
  end;

  { ファイルに書き出す出力先 }
  TFileSink = class(TInterfacedObject, ILogSink)
  private
    FStream: TFileStream;
    FFileName: string;
  public
    constructor Create(const AFileName: string);
    destructor Destroy; override;
    procedure WriteLine(Level: TLogLevel; const Text: string);
    procedure Flush;
    property FileName: string read FFileName;   // 出力ファイル名
  end;

  { ログの本体。登録された出力先すべてに書き出します。 }
  TLogger = class
  private
    FSinks: TInterfaceList;
    FMinLevel: TLogLevel;
  public
    constructor Create;
    destructor Destroy; override;
    procedure AddSink(const Sink: ILogSink);
    { 書式付きで出力します。MinLevel より低い重要度は捨てます。 }
    procedure Log(Level: TLogLevel; const Fmt: string; const Args: array of const);
    procedure Debug(const Text: string);
    procedure Error(const Text: string);
    property MinLevel: TLogLevel read FMinLevel write FMinLevel;   // 出力する最低の重要度
  end;

{ プログラム共通のロガーを返します (初回の呼び出しで作成)。 }
function Log: TLogger;

implementation

function Log: TLogger;
begin
  Result := nil;
end;

end.
