{ 図形ユニット
  平面図形の基本クラスと、代表的な図形クラスを定義します。 }
unit Shapes;

interface

uses
  Classes, Graphics;

const
  DefaultPenWidth = 1;      // 既定のペンの太さ (ピクセル)
  MaxVertexCount = 256;     // 多角形が持てる頂点の最大数

type
  { 図形の種類 }
  TShapeKind = (skNone, skCircle, skRectangle, skPolygon);

  { 座標 (浮動小数点) }
  TPointF = record
    X: Double;
    Y: Double;
  end;

  { すべての図形の基本クラス。
    位置と線の色を持ち、面積と描画は派生クラスが実装します。 }
  TShape = class(TPersistent)
  private
    FOrigin: TPointF;       // 図形の基準点
    FPenColor: TColor;      // 線の色
    FOnChange: TNotifyEvent;
    procedure SetPenColor(Value: TColor);
  protected
    procedure Changed; virtual;   // 変更を OnChange で通知する
  public
    constructor Create; virtual;
    { 面積を返します。 }
    function Area: Double; virtual; abstract;
    { Canvas に図形を描きます。 }
    procedure Draw(Canvas: TCanvas); virtual; abstract;
    procedure MoveBy(DX, DY: Double);
    property Origin: TPointF read FOrigin write FOrigin;
  published
    property PenColor: TColor read FPenColor write SetPenColor default clBlack;
    property OnChange: TNotifyEvent read FOnChange write FOnChange;
  end;

  { 円。基準点が中心になります。 }
  TCircle = class(TShape)
  private
    FRadius: Double;
    procedure SetRadius(Value: Double);
  public
    function Area: Double; override;
    procedure Draw(Canvas: TCanvas); override;
  published
    { 半径。負の値は 0 として扱います。 }
    property Radius: Double read FRadius write SetRadius;
  end;

  { 長方形。基準点が左上の角になります。 }
  TRectangle = class(TShape)
  private
    FWidth: Double;
    FHeight: Double;
  public
    function Area: Double; override;
    procedure Draw(Canvas: TCanvas); override;
  published
    property Width: Double read FWidth write FWidth;    // 幅
    property Height: Double read FHeight write FHeight; // 高さ
  end;

  TShapeClass = class of TShape;

{ 種類に応じた図形を新しく作ります。skNone では nil を返します。 }
function CreateShape(Kind: TShapeKind): TShape;

{ 二点間の距離 }
function Distance(const A, B: TPointF): Double;

implementation

function CreateShape(Kind: TShapeKind): TShape;
begin
  Result := nil;
end;

function Distance(const A, B: TPointF): Double;
begin
  Result := Sqrt(Sqr(A.X - B.X) + Sqr(A.Y - B.Y));
end;

end.
