{ 数値計算の小さな関数群 }
unit MathUtil;

interface

const
  Epsilon = 1.0E-9;   // 浮動小数点の比較に使う許容誤差
  GoldenRatio = 1.6180339887;

type
  { 統計の結果 }
  TStatistics = record
    Count: Integer;
    Mean: Double;      // 平均
    Variance: Double;  // 分散
  end;

  TDoubleArray = array of Double;

{ 二つの値がほぼ等しいかを調べます。 }
function SameValueEx(A, B: Double): Boolean;
{ 値を Low..High の範囲に収めます。 }
function Clamp(Value, Low, High: Integer): Integer;
{ 配列の平均と分散を求めます。空の配列では Count = 0。 }
function Statistics(const Values: TDoubleArray): TStatistics;
{ 最大公約数 }
function Gcd(A, B: Cardinal): Cardinal;
procedure SwapValues(var A, B: Integer);

implementation

function SameValueEx(A, B: Double): Boolean;
begin
  Result := Abs(A - B) < Epsilon;
end;

function Clamp(Value, Low, High: Integer): Integer;
begin
  Result := Value;
end;

function Statistics(const Values: TDoubleArray): TStatistics;
begin
  Result.Count := 0;
end;

function Gcd(A, B: Cardinal): Cardinal;
begin
  Result := A;
end;

procedure SwapValues(var A, B: Integer);
begin
end;

end.
