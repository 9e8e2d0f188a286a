{ 在庫管理ユニット
  商品と在庫数の一覧を扱います。 }
unit Inventory;

interface

uses
  SysUtils, Classes, Contnrs;

resourcestring
  SOutOfStock = '在庫がありません: %s';     // 在庫切れのメッセージ
  SInvalidCode = '商品コードが正しくありません。';

const
  CodeLength = 8;   // 商品コードの桁数

type
  { 商品コード (8 桁の数字) }
  TItemCode = string[8];

  { 在庫の変動を知らせるイベント }
  TStockEvent = procedure(Sender: TObject; const Code: TItemCode; NewCount: Integer) of object;

  { 在庫不足のときに発生する例外 }
  EOutOfStock = class(Exception);

  { 一つの商品 }
  TItem = class
  private
    FCode: TItemCode;
    FName: string;
    FPrice: Currency;
    FCount: Integer;
  public
    constructor Create(const ACode: TItemCode; const AName: string; APrice: Currency);
    property Code: TItemCode read FCode;
    property Name: string read FName write FName;     // 商品名
    property Price: Currency read FPrice write FPrice; // 単価 (税抜き)
    property Count: Integer read FCount;              // 在庫数
  end;

  { 商品の一覧。商品コードで検索できます。 }
  TInventory = class(TObjectList)
  private
    FOnStockChange: TStockEvent;
    function GetItem(Index: Integer): TItem;
  protected
    procedure DoStockChange(Item: TItem); dynamic;
  public
    { 商品コードで探します。見つからなければ nil。 }
    function Find(const Code: TItemCode): TItem;
    { 入荷: 在庫数を増やします。 }
    procedure Receive(const Code: TItemCode; Quantity: Integer);
    { 出荷: 在庫数を減らします。足りないときは EOutOfStock。 }
    procedure Ship(const Code: TItemCode; Quantity: Integer);
    { 在庫の合計金額 }
    function TotalValue: Currency;
    property Items[Index: Integer]: TItem read GetItem; default;
    property OnStockChange: TStockEvent read FOnStockChange write FOnStockChange;
  end;

var
  DefaultInventory: TInventory;   // プログラム全体で使う在庫一覧

{ 商品コードの形式を調べます。 }
function IsValidCode(const Code: string): Boolean;

implementation

function IsValidCode(const Code: string): Boolean;
begin
  Result := Length(Code) = CodeLength;
end;

end.
